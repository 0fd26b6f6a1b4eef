// The register file and its start values.
#include <cstring>

#include "registers.h"

namespace {

// Text subtitle languages a player may be able to show, in register-bit order.
constexpr char kTextLanguages[][4] = {
    "abk", "ace", "ach", "ada", "aar", "afh", "afr", "afa", "aka", "akk", "sqi", "ale", "alg",
    "tut", "amh", "apa", "ara", "arc", "arp", "arn", "arw", "hye", "art", "asm", "ath", "aus",
    "map", "ava", "ave", "awa", "aym", "aze", "ban", "bat", "bal", "bam", "bai", "bad", "bnt",
    "bas", "bak", "eus", "btk", "bej", "bel", "bem", "ben", "ber", "bho", "bih", "bik", "bin",
    "bis", "bra", "bre", "bug", "bul", "bua", "mya", "cad", "car", "cat", "cau", "ceb", "cel",
    "cai", "chg", "cmc", "cha", "che", "chr", "chy", "chb", "zho", "chn", "chp", "cho", "chu",
    "chk", "chv", "cop", "cor", "cos", "cre", "mus", "crp", "cpe", "cpf", "cpp", "hrv", "cus",
    "ces", "dak", "dan", "day", "del", "din", "div", "doi", "dgr", "dra", "dua", "nld", "dum",
    "dyu", "dzo", "efi", "egy", "eka", "elx", "eng", "enm", "ang", "epo", "est", "ewe", "ewo",
    "fan", "fat", "fao", "fij", "fin", "fiu", "fon", "fra", "frm", "fro", "fry", "fur", "ful",
    "gaa", "gla", "glg", "lug", "gay", "gba", "gez", "kat", "deu", "gmh", "goh", "gem", "gil",
    "gon", "gor", "got", "grb", "grc", "ell", "grn", "guj", "gwi", "hai", "hau", "haw", "heb",
    "her", "hil", "him", "hin", "hmo", "hit", "hmn", "hun", "hup", "iba", "isl", "ibo", "ijo",
    "ilo", "inc", "ine", "ind", "ina", "ile", "iku", "ipk", "ira", "gle", "mga", "sga", "iro",
    "ita", "jpn", "jaw", "jrb", "jpr", "kab", "kac", "kal", "kam", "kan", "kau", "kaa", "kar",
    "kas", "kaw", "kaz", "kha", "khm", "khi", "kho", "kik", "kmb", "kin", "kir", "kom", "kon",
    "kok", "kor", "kos", "kpe", "kro", "kua", "kum", "kur", "kru", "kut", "lad", "lah", "lam",
    "lao", "lat", "lav", "ltz", "lez", "lin", "lit", "loz", "lub", "lua", "lui", "lun", "luo",
    "lus", "mkd", "mad", "mag", "mai", "mak", "mlg", "msa", "mal", "mlt", "mdr", "man", "mni",
    "mno", "glv", "mri", "mar", "chm", "mah", "mwr", "mas", "myn", "men", "mic", "min", "mis",
    "moh", "mol", "mkh", "lol", "mon", "mos", "mul", "mun", "nah", "nau", "nav", "nde", "nbl",
    "ndo", "nep", "new", "nia", "nic", "ssa", "niu", "non", "nai", "nor", "nub", "nym", "nya",
    "nyn", "nyo", "nzi", "oci", "oji", "ori", "orm", "osa", "oss", "oto", "pal", "pau", "pli",
    "pam", "pag", "pan", "pap", "paa", "fas", "peo", "phi", "phn", "pon", "pol", "por", "pra",
    "pro", "pus", "que", "roh", "raj", "rap", "rar", "roa", "ron", "rom", "run", "rus", "sal",
    "sam", "smi", "smo", "sad", "sag", "san", "sat", "srd", "sas", "sco", "sel", "sem", "srp",
    "srr", "shn", "sna", "sid", "bla", "snd", "sin", "sit", "sio", "den", "sla", "slk", "slv",
    "sog", "som", "son", "snk", "wen", "nso", "sot", "sai", "spa", "suk", "sux", "sun", "sus",
    "swa", "ssw", "swe", "syr", "tgl", "tah", "tai", "tgk", "tmh", "tam", "tat", "tel", "ter",
    "tet", "tha", "bod", "tig", "tir", "tem", "tiv", "tli", "tpi", "tkl", "tog", "ton", "tsi",
    "tso", "tsn", "tum", "tur", "ota", "tuk", "tvl", "tyv", "twi", "uga", "uig", "ukr", "umb",
    "und", "urd", "uzb", "vai", "ven", "vie", "vol", "vot", "wak", "wal", "war", "was", "cym",
    "wol", "xho", "sah", "yao", "yap", "yid", "yor", "ypk", "znd", "zap", "zen", "zha", "zul",
    "zun",
};
// The search in BDNAV_TextLanguageIndex uses the same count as a literal, so a change to the list
// must update both. The position of an entry is its index, so inserting or reordering codes shifts
// the meaning of the register bits.
static_assert(sizeof kTextLanguages / sizeof kTextLanguages[0] == 430);

}  // namespace

// Compares exactly three bytes, so the code needs no terminator, but the match is case-sensitive.
// "ace" gives 1, and a code not in the list gives -1.
int BDNAV_TextLanguageIndex(const uint8_t* code) {
    for (int i = 0; i < 430; ++i)
        if (std::memcmp(kTextLanguages[i], code, 3) == 0) return i;
    return -1;
}

// Clears only the presence flags; the stream numbers in the registers stay as they were.
void BDNAV_ClearPresence(BdnavRegisters* r) {
    r->hasInteractive = false;
    r->hasPrimaryAudio = false;
    r->graphicsPresence = 0;
    r->multiAngle = false;
    r->secondaryPresence = 0;
}

void BDNAV_InitRegisters(BdnavRegisters* r) {
    // Covers the general registers and the presence flags as well, so any register not set below
    // starts at 0 and no stream counts as present.
    std::memset(r, 0, sizeof *r);
    uint32_t* p = r->psr;
    p[kRegInteractive] = 1;
    p[kRegPrimaryAudio] = kNoAudio;
    // Both halves hold kNoGraphics: bits 0-11 are the main graphics number and bits 16-27 the one
    // used with picture-in-picture.
    p[kRegGraphics] = 0x0FFF0FFF;
    p[kRegAngle] = 1;
    p[kRegTitle] = 0xFFFF;
    p[kRegChapter] = 0xFFFF;
    p[kRegPlayList] = 0xFFFF;
    p[kRegPlayItem] = 0xFFFF;
    p[10] = 0xFFFF;
    p[12] = 0xFF;
    // Both low bytes are 0xFF, which stream building reads as no secondary video (bits 8-15) and
    // no secondary audio (bits 0-7). The two shown flags in bits 30 and 31 start clear.
    p[kRegSecondary] = 0xFFFF;
    p[kRegAudioCapability] = 0xAAAA;
    p[kRegGraphicsLanguage] = 0x656E67;
    for (uint32_t i = 20; i <= 23; ++i) p[i] = 1;
    p[kRegStereoCapability] = 0x7F;
    p[kRegVideoCapability] = 3;
    p[kRegTextCapability] = 0x1F0F8;
    p[kRegProfile] = 0x130240;
    // Backups of 4-8 and 10-12.
    for (uint32_t i = 4; i <= 8; ++i) p[32 + i] = p[i];
    for (uint32_t i = 10; i <= 12; ++i) p[32 + i] = p[i];
    // Every text language starts as supported. Fourteen registers of 32 bits give 448 bits, enough
    // for the 430 entries of the list; a longer list may need more registers.
    for (uint32_t i = 48; i <= 61; ++i) p[i] = 0xFFFFFFFF;
}
