// GetTitleInfo: a title's record in the caller's layout, languages as
// three-letter codes.
#include <cstring>

#include "dvd_video_source.h"

namespace {

// Two-letter codes and their three-letter partners.
const char kLanguages[] =
    "aaaarababkafaframamhararaasasmayaymazazebabakbebelbgbulbhbihbibisbnbenbotibbrbrecacatcocos"
    "cscescycymdadandedeudzdzoelellenengeoepoesspaetesteubaqfafasfifinfjfijfofaofrfrefyfrygagle"
    "gdglaglglggngrngugujhahauhihinhrhrvhuhunhyhyeiainaieileikipkidindisislititahehebjajpnyiyid"
    "jvjavkageokkkazklkalkmkhmknkankokorkskaskukurkykirlalatlnlinlolaoltlitlvlavmgmlgmimrimkmkd"
    "mlmalmnmonmomolmrmarmsmsamtmltmymyananaunenepnlnldnonorocociomormororipapanplpolpspusptpor"
    "ququermrohrnrunroronrurusrwkinsasansdsndsgsagshhbssisinskslkslslvsmsmosnsnasosomsqsqisrsrp"
    "sssswstsotsusunsvsweswswatatamteteltgtgkththatitirtktuktltgltntsntotontrturtstsotttattwtwi"
    "ukukrururduzuzbvivievovolwowolxhxhoyoyorzhzhozuzul";

// Steps through the table five bytes at a time, two of code and three of result, until the
// terminating null, so "en" gives "eng". The match is exact: upper case finds nothing. It writes
// three bytes without a terminator, all zero for an unknown code.
void Language(const uint8_t* code, char* out) {
    std::memset(out, 0, 3);
    for (const char* p = kLanguages; p[0] && p[1]; p += 5)
        if (p[0] == static_cast<char>(code[0]) && p[1] == static_cast<char>(code[1])) {
            std::memcpy(out, p + 2, 3);
            return;
        }
}

}  // namespace

// Reads the context's title table by zero-based index, so the answer does not depend on which
// title is selected.
STDMETHODIMP CDvdVideoSource::GetTitleInfo(int32_t index, DvdTitleInfo* info) {
    if (!m_context) return E_FAIL;
    if (!info || index < 0 || static_cast<size_t>(index) >= m_context->titles.size())
        return E_INVALIDARG;
    const DvmcTitle& t = m_context->titles[index];
    // Cleared first so that audio and subpicture entries past the counts read as zero.
    std::memset(info, 0, sizeof *info);
    info->title = static_cast<uint16_t>(index);
    info->one1 = 1;
    // Whole seconds, rounded down: 1999 ms gives 1.
    info->durationSeconds = static_cast<int32_t>(t.durationMs / 1000);
    info->one2 = 1;
    info->angles = t.angleCount;
    const uint8_t* video = t.videoAttributes;
    // The first byte packs three two-bit fields from the top: 0x4C gives coding 1, standard 0 and
    // aspect 3.
    info->videoCoding = video[0] >> 6;
    info->standard = (video[0] >> 4) & 3;
    info->pictureSize = (video[1] >> 3) & 7;
    info->aspect = (video[0] >> 2) & 3;
    // The capped count also bounds the loop, so a ninth track is neither reported nor read.
    info->audioCount = t.audioCount > 8 ? 8 : t.audioCount;
    for (int i = 0; i < info->audioCount; ++i) {
        const uint8_t* a = t.audioAttributes[i];
        info->audio[i].coding = a[0] >> 5;
        info->audio[i].channelsMinusOne = a[1] & 7;
        info->audio[i].sampling = (a[1] >> 4) & 3;
        Language(a + 2, info->audio[i].language);
    }
    info->subpictureCount = t.subpictureCount > 32 ? 32 : t.subpictureCount;
    for (int j = 0; j < info->subpictureCount; ++j)
        Language(t.subpictureAttributes[j] + 2, info->subpictureLanguage[j]);
    return S_OK;
}
