// The graph dump: the connections from the sources downstream, then every
// filter with its pins, peers and connection media types, as text.
#include "baseclasses/mtype.h"
#include "graph.h"
#include "pin_walk.h"

namespace {

// Failures come back as failure codes of the Win32 errors for an invalid
// name and a full disk.
constexpr HRESULT kCannotOpen = static_cast<HRESULT>(0x8007007B);
// The low word 0x70 is 112, the Win32 code for a full disk, behind the 0x8007 prefix that
// HRESULT_FROM_WIN32 gives.
constexpr HRESULT kCannotWrite = static_cast<HRESULT>(0x80070070);

// Takes eleven values, three fields and eight bytes, and must stay in step with RAVO_GUID_ARGS.
// Digits are not padded: a byte 0x0a comes out as a.
#define RAVO_GUID_FORMAT "0x%x-0x%x-0x%x-0x%x%x-0x%x%x%x%x%x%x"
// The argument is evaluated eleven times, so pass a plain variable or member, not a call.
#define RAVO_GUID_ARGS(g)                                                                         \
    static_cast<unsigned>((g).Data1), static_cast<unsigned>((g).Data2),                           \
        static_cast<unsigned>((g).Data3), (g).Data4[0], (g).Data4[1], (g).Data4[2], (g).Data4[3], \
        (g).Data4[4], (g).Data4[5], (g).Data4[6], (g).Data4[7]

// depth blanks, up to 32.
const char* Pad(int depth) {
    static const char kBlanks[] = "                                ";
    // Points into the tail of the blanks instead of building a string: depth 12 starts at 32 - 12
    // = 20 and leaves 12 blanks, depth 0 lands on the terminator. A negative depth or one above 32
    // would point outside the array.
    return kBlanks + (sizeof(kBlanks) - 1) - static_cast<size_t>(depth);
}

// The address is the identity in the dump: a filter or pin named in a connection line can be found
// again by the same number in the filters section. It means nothing in another run.
unsigned long long Id(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Writes the lines of one media type; the last count decides whether the
// caller's element goes on.
class TypeWriter {
public:
    // The file is borrowed; it has to stay open while the writer is in use.
    explicit TypeWriter(CRavoFile* file) : m_file(file) {}
    // Starts at 1 so that a writer that has put out nothing yet counts as successful; WritePin
    // reads it after Write.
    int last = 1;

    // Leaves the line open, as the caller writes the line break with its closing tag. With n at 0
    // only the indent is written.
    void Bytes(const char* indent, const BYTE* p, size_t n) {
        last = m_file->Printf("%s", indent);
        for (size_t i = 0; i < n; ++i) last = m_file->Printf("0x%x ", static_cast<unsigned>(p[i]));
    }

    void Bitmap(int depth, const BITMAPINFOHEADER& b) {
        // The name carries its bracket and line break, so one text serves both ends of the element
        // and only the opening characters differ.
        Line(depth, "BITMAPINFOHEADER>\n", "<");
        int d = depth + 2;
        Num(d, "biSize", static_cast<int>(b.biSize));
        Num(d, "biWidth", b.biWidth);
        // The sign matters: a negative height marks a top-down bitmap and is printed with its
        // minus.
        Num(d, "biHeight", b.biHeight);
        Num(d, "biPlanes", b.biPlanes);
        Num(d, "biBitCount", b.biBitCount);
        Hex(d, "biCompression", b.biCompression);
        Num(d, "biSizeImage", static_cast<int>(b.biSizeImage));
        Num(d, "biXPelsPerMeter", b.biXPelsPerMeter);
        Num(d, "biYPelsPerMeter", b.biYPelsPerMeter);
        Num(d, "biClrUsed", static_cast<int>(b.biClrUsed));
        Num(d, "biClrImportant", static_cast<int>(b.biClrImportant));
        Line(depth, "BITMAPINFOHEADER>\n", "</");
    }

    // With oddTop the line break falls inside the end tag of rcSource.top, where XML allows white
    // space before the bracket. Only the FORMAT_VideoInfo branch asks for it.
    void Rects(int depth, const RECT& src, const RECT& dst, bool oddTop) {
        Num(depth, "rcSource.left", src.left);
        if (oddTop)
            last = m_file->Printf("%s<rcSource.top>%d</rcSource.top\n>", Pad(depth),
                                  static_cast<int>(src.top));
        else
            Num(depth, "rcSource.top", src.top);
        Num(depth, "rcSource.right", src.right);
        Num(depth, "rcSource.bottom", src.bottom);
        Num(depth, "rcTarget.left", dst.left);
        Num(depth, "rcTarget.top", dst.top);
        Num(depth, "rcTarget.right", dst.right);
        Num(depth, "rcTarget.bottom", dst.bottom);
    }

    // Writes the fields without an enclosing element, which the caller supplies: depth is 12 for a
    // plain FORMAT_VideoInfo block and 14 inside the MPEG-1 structure.
    void VideoInfo(int depth, const VIDEOINFOHEADER& v, bool oddTop) {
        Rects(depth, v.rcSource, v.rcTarget, oddTop);
        Num(depth, "dwBitRate", static_cast<int>(v.dwBitRate));
        Num(depth, "dwBitErrorRate", static_cast<int>(v.dwBitErrorRate));
        // A 64-bit time in units of 100 ns, so it cannot go through Num, which narrows to int. At
        // 25 frames a second it is 400000.
        last = m_file->Printf("%s<AvgTimePerFrame>%lld</AvgTimePerFrame>\n", Pad(depth),
                              static_cast<long long>(v.AvgTimePerFrame));
        Bitmap(depth, v.bmiHeader);
    }

    void VideoInfo2(int depth, const VIDEOINFOHEADER2& v) {
        Rects(depth, v.rcSource, v.rcTarget, false);
        Num(depth, "dwBitRate", static_cast<int>(v.dwBitRate));
        Num(depth, "dwBitErrorRate", static_cast<int>(v.dwBitErrorRate));
        last = m_file->Printf("%s<AvgTimePerFrame>%lld</AvgTimePerFrame>\n", Pad(depth),
                              static_cast<long long>(v.AvgTimePerFrame));
        // These fields exist only in the second header version; the bitmap header comes after them
        // here, as it does in the structure.
        Hex(depth, "dwInterlaceFlags", v.dwInterlaceFlags);
        Hex(depth, "dwCopyProtectFlags", v.dwCopyProtectFlags);
        Num(depth, "dwPictAspectRatioX", static_cast<int>(v.dwPictAspectRatioX));
        Num(depth, "dwPictAspectRatioY", static_cast<int>(v.dwPictAspectRatioY));
        Hex(depth, "dwControlFlags", v.dwControlFlags);
        Bitmap(depth, v.bmiHeader);
    }

    void Num(int depth, const char* name, LONG v) {
        last = m_file->Printf("%s<%s>%d</%s>\n", Pad(depth), name, static_cast<int>(v), name);
    }
    void Hex(int depth, const char* name, DWORD v) {
        last =
            m_file->Printf("%s<%s>0x%x</%s>\n", Pad(depth), name, static_cast<unsigned>(v), name);
    }
    void Line(int depth, const char* text, const char* open) {
        last = m_file->Printf("%s%s%s", Pad(depth), open, text);
    }

    // The sequence header runs at most to the end of the block.
    void SequenceHeader(const AM_MEDIA_TYPE& mt, size_t offset, DWORD length, const char* tag) {
        if (length == 0) return;
        last = m_file->Printf("            <%s>\n", tag);
        // The length is a field of the block itself and may claim more than is there. With
        // cbFormat 150, offset 132 and length 40, present is 18 and 18 bytes are written; an
        // offset at or past the end gives 0.
        size_t present = mt.cbFormat > offset ? mt.cbFormat - offset : 0;
        Bytes("              ", mt.pbFormat + offset, length < present ? length : present);
        last = m_file->Printf("/n            </%s>\n", tag);
    }

    // The fixed fields come first, then the format block in two parts: the structure that
    // Structure recognises, and whatever bytes lie behind it.
    void Write(const AM_MEDIA_TYPE& mt) {
        last = m_file->Printf("          <mediatype:majortype>" RAVO_GUID_FORMAT
                              "</mediatype:majortype>\n",
                              RAVO_GUID_ARGS(mt.majortype));
        last = m_file->Printf("          <mediatype:subtype>" RAVO_GUID_FORMAT
                              "</mediatype:subtype>\n",
                              RAVO_GUID_ARGS(mt.subtype));
        last = m_file->Printf(
            "          <mediatype:bfixedsizesamples>%s</mediatype:bfixedsizesamples>\n",
            mt.bFixedSizeSamples ? "TRUE" : "FALSE");
        last = m_file->Printf(
            "          <mediatype:btemporalcompression>%s</mediatype:btemporalcompression>\n",
            mt.bTemporalCompression ? "TRUE" : "FALSE");
        last = m_file->Printf("          <mediatype:samplesize>%d</mediatype:samplesize>\n",
                              static_cast<int>(mt.lSampleSize));
        last = m_file->Printf("          <mediatype:formattype>" RAVO_GUID_FORMAT
                              "</mediatype:formattype>\n",
                              RAVO_GUID_ARGS(mt.formattype));
        // The format block is not started when the format type line put out nothing; last keeps
        // that result and makes WritePin give up.
        if (last <= 0) return;
        // A null block counts as empty whatever cbFormat says, so nothing below reads through the
        // null pointer.
        size_t size = mt.pbFormat ? mt.cbFormat : 0;
        size_t s = Structure(mt, size);
        // If a WAVEFORMATEX of 18 bytes heads a 40-byte block, the remaining 22 bytes are written
        // as hex. For an unknown format type or a block that is too short, s is 0 and the whole
        // block goes out this way.
        if (size > s) {
            last = m_file->Printf("          <mediatype:data>\n");
            Bytes("            ", mt.pbFormat + s, size - s);
            last = m_file->Printf("\n          </mediatype:data>\n");
        }
    }

private:
    template <class T>
    static bool Read(const AM_MEDIA_TYPE& mt, size_t size, T* out) {
        // The size test must come before the copy, or it would read past the block. Copying also
        // spares the caller any demand on the alignment of pbFormat.
        if (size < sizeof(T)) return false;
        Ravo_Memcpy(out, mt.pbFormat, sizeof(T));
        return true;
    }

    // Writes the structure the format type names and answers its size; a
    // block too short for it is written as plain data instead.
    size_t Structure(const AM_MEDIA_TYPE& mt, size_t size) {
        // Each branch reads its structure before writing the first tag, so a short block leaves no
        // half-written element behind.
        if (mt.formattype == FORMAT_MPEG2Video) {
            MPEG2VIDEOINFO m = {};
            if (!Read(mt, size, &m)) return 0;
            last = m_file->Printf("          <mediatype:MPEG2VIDEOINFO>>\n");
            Hex(12, "dwStartTimeCode", m.dwStartTimeCode);
            Num(12, "cbSequenceHeader", static_cast<LONG>(m.cbSequenceHeader));
            Num(12, "dwProfile", static_cast<LONG>(m.dwProfile));
            Num(12, "dwLevel", static_cast<LONG>(m.dwLevel));
            Hex(12, "dwFlags", m.dwFlags);
            // The bytes are taken from the original block, not from m: the copy ends with the
            // declared array, while the header may run on behind it.
            SequenceHeader(mt, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), m.cbSequenceHeader,
                           "dwSequenceHeader");
            last = m_file->Printf("            <VIDEOINFOHEADER2>\n");
            VideoInfo2(14, m.hdr);
            last = m_file->Printf("            </VIDEOINFOHEADER2>\n");
            last = m_file->Printf("          </mediatype:MPEG2VIDEOINFO>\n");
            // This is the declared size only, so sequence header bytes beyond it appear a second
            // time in mediatype:data.
            return sizeof(MPEG2VIDEOINFO);
        }
        if (mt.formattype == FORMAT_MPEGVideo) {
            MPEG1VIDEOINFO m = {};
            if (!Read(mt, size, &m)) return 0;
            last = m_file->Printf("          <mediatype:MPEG1VIDEOINFO>>\n");
            Hex(12, "dwStartTimeCode", m.dwStartTimeCode);
            Num(12, "cbSequenceHeader", static_cast<LONG>(m.cbSequenceHeader));
            SequenceHeader(mt, offsetof(MPEG1VIDEOINFO, bSequenceHeader), m.cbSequenceHeader,
                           "bSequenceHeader");
            last = m_file->Printf("            <VIDEOINFOHEADER>\n");
            VideoInfo(14, m.hdr, false);
            last = m_file->Printf("            </VIDEOINFOHEADER>\n");
            last = m_file->Printf("          </mediatype:MPEG1VIDEOINFO>>\n");
            return sizeof(MPEG1VIDEOINFO);
        }
        if (mt.formattype == FORMAT_VideoInfo) {
            VIDEOINFOHEADER v = {};
            if (!Read(mt, size, &v)) return 0;
            last = m_file->Printf("          <VIDEOINFOHEADER>\n");
            VideoInfo(12, v, true);
            last = m_file->Printf("          </VIDEOINFOHEADER>\n");
            return sizeof(VIDEOINFOHEADER);
        }
        if (mt.formattype == FORMAT_VideoInfo2) {
            VIDEOINFOHEADER2 v = {};
            if (!Read(mt, size, &v)) return 0;
            last = m_file->Printf("          <VIDEOINFOHEADER2>\n");
            VideoInfo2(12, v);
            last = m_file->Printf("          </VIDEOINFOHEADER2>\n");
            return sizeof(VIDEOINFOHEADER2);
        }
        if (mt.formattype == FORMAT_WaveFormatEx) {
            WAVEFORMATEX w = {};
            if (!Read(mt, size, &w)) return 0;
            last = m_file->Printf("          <WAVEFORMATEX>\n");
            Hex(12, "wFormatTag", w.wFormatTag);
            Hex(12, "nChannels", w.nChannels);
            Hex(12, "nSamplesPerSec", w.nSamplesPerSec);
            Hex(12, "nAvgBytesPerSec", w.nAvgBytesPerSec);
            Hex(12, "nBlockAlign", w.nBlockAlign);
            Hex(12, "wBitsPerSample", w.wBitsPerSample);
            // Printed for information only; the extra bytes behind the structure are measured from
            // cbFormat in Write, not from this field.
            Hex(12, "cbSize", w.cbSize);
            last = m_file->Printf("          </WAVEFORMATEX>\n");
            return sizeof(WAVEFORMATEX);
        }
        // Zero tells Write that no byte has been described yet.
        return 0;
    }

    CRavoFile* m_file;
};

// Writes one pin's block; false when a write put out nothing.
bool WritePin(CRavoFile* file, IPin* pin) {
    if (file->Printf("      <filter:pin0x%llx>\n", Id(pin)) <= 0) return false;
    PIN_INFO info = {};
    if (SUCCEEDED(pin->QueryPinInfo(&info))) {
        // Only the name and direction are used, and the name is an array inside info, so the
        // filter can be released before printing.
        if (info.pFilter) info.pFilter->Release();
        if (file->Printf("        <pin:name>%ls</pin:name>\n", info.achName) <= 0) return false;
        if (file->Printf(info.dir == PINDIR_INPUT
                             ? "        <pin:direction>PINDIR_INPUT</pin:direction>\n"
                             : "        <pin:direction>PINDIR_OUTPUT</pin:direction>\n") <= 0)
            return false;
    }
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        PIN_INFO peerInfo = {};
        FILTER_INFO filterInfo = {};
        // The chain stops at the first failure, and both structures start zeroed, so the releases
        // below see null for whatever was not obtained.
        bool ok = SUCCEEDED(peer->QueryPinInfo(&peerInfo)) && peerInfo.pFilter &&
                  SUCCEEDED(peerInfo.pFilter->QueryFilterInfo(&filterInfo));
        // Stays at 1 when the peer's details cannot be read: the peer line is left out and the
        // pin's block goes on.
        int n = 1;
        if (ok)
            n = file->Printf("        <pin:peer>filter0x%llx:%ls:%ls</pin:peer>\n",
                             Id(peerInfo.pFilter), filterInfo.achName, peerInfo.achName);
        if (filterInfo.pGraph) filterInfo.pGraph->Release();
        if (peerInfo.pFilter) peerInfo.pFilter->Release();
        peer->Release();
        // Tested only after the three releases, so that a failed write leaks no reference.
        if (n <= 0) return false;
    }
    if (file->Printf("        <pin:mediatype>\n") <= 0) return false;
    AM_MEDIA_TYPE mt = {};
    // An unconnected pin has no connection media type, so its pin:mediatype element stays empty.
    if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        TypeWriter writer(file);
        writer.Write(mt);
        // The format block is freed before the result is looked at, so both ways out have released
        // it.
        FreeMediaType(mt);
        if (writer.last <= 0) return false;
    }
    if (file->Printf("        </pin:mediatype>\n") <= 0) return false;
    return file->Printf("      </filter:pin0x%llx>\n", Id(pin)) > 0;
}

// Writes one filter's block; false when the filter section must end.
bool WriteFilter(CRavoFile* file, IBaseFilter* filter) {
    if (file->Printf("  <filter0x%llx>\n", Id(filter)) <= 0) return false;
    // Gates the optional parts: once a write puts out nothing, the later parts are skipped. A
    // query that fails leaves it unchanged and only its own line is missing.
    int last = 1;
    FILTER_INFO info = {};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        if (info.pGraph) info.pGraph->Release();
        last = file->Printf("    <filter:name>%ls</filter:name>\n", info.achName);
    }
    IPersist* persist = nullptr;
    CLSID clsid;
    if (last > 0 &&
        SUCCEEDED(filter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) &&
        persist) {
        if (SUCCEEDED(persist->GetClassID(&clsid)))
            last = file->Printf("    <filter:clsid>" RAVO_GUID_FORMAT "</filter:clsid>\n",
                                RAVO_GUID_ARGS(clsid));
        persist->Release();
    }
    IRavoFilterExInfo* extra = nullptr;
    if (last > 0 &&
        SUCCEEDED(
            filter->QueryInterface(IID_IRavoFilterExInfo, reinterpret_cast<void**>(&extra))) &&
        extra) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(extra->GetExInfo(&text)) && text)
            last = file->Printf("    <filter:exinfo>%ls</filter:exinfo>\n", text);
        // Called whether or not text was delivered, as CoTaskMemFree accepts null.
        CoTaskMemFree(text);
        extra->Release();
    }
    if (last > 0) {
        last = file->Printf("    <filter:pins>\n");
        if (last > 0) {
            RavoWalkPins(filter, S_OK, [&](IPin* pin) {
                if (WritePin(file, pin)) return true;
                // Carries the failure out of the walk, so the closing tag of the pins is not
                // written after a broken pin block.
                last = 0;
                return false;
            });
        }
        if (last > 0) file->Printf("    </filter:pins>\n");
    }
    // Tried even after a failed part, and its own result tells SaveGraph whether to go on with the
    // next filter.
    return file->Printf("  </filter0x%llx>\n", Id(filter)) > 0;
}

}  // namespace

// Works in turns with WriteFilterConnections, depth first: if A feeds B and D, and B feeds C, the
// lines are A to B, B to C, then A to D. A filter reached by two paths has its downstream
// connections written twice. The recursion ends at filters without connected outputs and relies on
// a graph free of loops.
void CRavoGraph::WritePinConnection(CRavoFile* file, IPin* pin) {
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return;
    PIN_INFO mine = {}, theirs = {};
    FILTER_INFO myFilter = {}, theirFilter = {};
    bool ok = SUCCEEDED(pin->QueryPinInfo(&mine)) && SUCCEEDED(peer->QueryPinInfo(&theirs)) &&
              mine.pFilter && theirs.pFilter && SUCCEEDED(mine.pFilter->QueryFilterInfo(&myFilter));
    if (ok) {
        // A missing name for the peer's filter is tolerated and printed as empty, whereas failure
        // of the other queries drops the connection and everything reached through it.
        if (FAILED(theirs.pFilter->QueryFilterInfo(&theirFilter))) theirFilter.achName[0] = 0;
        int n = file->Printf(
            "  <connected>[filter0x%llx:%ls:%ls0x%llx] connect to "
            "[filter0x%llx:%ls:%ls0x%llx]</connected>\n",
            Id(mine.pFilter), myFilter.achName, mine.achName, Id(pin), Id(theirs.pFilter),
            theirFilter.achName, theirs.achName, Id(peer));
        // The references are still held during the descent and released only afterwards, so the
        // peer's filter stays alive while its pins are walked.
        if (n > 0) WriteFilterConnections(file, theirs.pFilter);
    }
    // QueryFilterInfo returns a referenced graph pointer. Where a query was not reached, the
    // zeroed structure leaves null and nothing is released.
    for (IFilterGraph* g : {myFilter.pGraph, theirFilter.pGraph})
        if (g) g->Release();
    for (IBaseFilter* f : {mine.pFilter, theirs.pFilter})
        if (f) f->Release();
    peer->Release();
}

void CRavoGraph::WriteFilterConnections(CRavoFile* file, IBaseFilter* filter) {
    RavoWalkPins(filter, S_OK, [&](IPin* pin) {
        PIN_DIRECTION dir;
        // Only outputs are followed, so each step leads downstream and a connection is not listed
        // again from its input side.
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
            WritePinConnection(file, pin);
        return true;
    });
}

STDMETHODIMP CRavoGraph::SaveGraph(LPCWSTR path) {
    if (!path) return E_POINTER;
    // The length -1 means up to the terminator, so the size returned includes it and the second
    // call fills the buffer exactly.
    int needed = Ravo_WideCharToMultiByte(0, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return kCannotOpen;
    char* narrow = new (std::nothrow) char[static_cast<size_t>(needed)];
    if (!narrow) return E_OUTOFMEMORY;
    Ravo_WideCharToMultiByte(0, 0, path, -1, narrow, needed, nullptr, nullptr);
    CRavoFile* file = Ravo_CreateFile();
    if (!file) {
        delete[] narrow;
        return E_OUTOFMEMORY;
    }
    int opened = file->Open(narrow, "w");
    // The name is needed only for opening, so it is freed here once for both outcomes.
    delete[] narrow;
    if (!opened) {
        Ravo_FreeFile(file);
        return kCannotOpen;
    }
    HRESULT hr = S_OK;
    {
        // Taken after the file has been opened and dropped before it is closed, so the graph is
        // blocked only while its list is being written.
        RavoScopedMutex hold(&m_GraphLock);
        // Keeps the first failure: after a negative result hr stays at kCannotWrite and the later
        // fixed lines are skipped. Failures inside the connection and filter writers do not reach
        // hr directly.
        auto line = [&](const char* text) {
            if (SUCCEEDED(hr) && file->Printf("%s", text) < 0) hr = kCannotWrite;
        };
        line("<filtergraph>\n");
        line("<graph>\n");
        if (SUCCEEDED(hr)) {
            for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
                // The counts are refreshed for every entry here, and the second loop depends on
                // them.
                CountPins(entry);
                if (entry->inputs == 0 && entry->connectedOutputs > 0)
                    WriteFilterConnections(file, entry->filter);
            }
            for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
                // Picks up chains that start at a filter whose inputs are all open, such as inputs
                // 1, connectedInputs 0 and connectedOutputs 1. Filters with a connected input are
                // left out because the walk reaches them from upstream.
                if (entry->inputs > 0 && entry->connectedInputs == 0 && entry->connectedOutputs > 0)
                    WriteFilterConnections(file, entry->filter);
            }
        }
        line("</graph>\n");
        line(
            "<filters xmlns:filter = \"filter\" xmlns:pin=\"pin\" "
            "xmlns:mediatype=\"mediatype\">\n");
        if (SUCCEEDED(hr)) {
            for (LONG i = 0; RavoFilterEntry* entry = EntryAt(i); ++i) {
                // Stops the filter list without setting hr, so the closing lines below are still
                // attempted and decide the result.
                if (entry->filter && !WriteFilter(file, entry->filter)) break;
            }
        }
        line("</filters>\n");
        line("</filtergraph>\n");
    }
    file->Close();
    Ravo_FreeFile(file);
    return hr;
}
