/*
 * Reads an INI file into a list of lines, finds sections and keys in it, and writes it back.
 * LoadIni detects the encoding and line end and classifies each line; SaveIni rebuilds the bytes
 * from the raw text of the lines. Untouched lines thus keep their text, comments included.
 */
#include "ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "paths.h"
#include "win32/text.h"

namespace win32::detail {

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Retries reads interrupted by a signal, and answers true only when the end of the file was
// reached.
bool ReadWhole(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

// Blank lines and those starting with ';' stay of kind Other. A key is split at its first '=', so
// "Path = a=b" gives the name "Path" and the value "a=b".
IniLine ParseIniLine(const std::string& raw) {
    IniLine line;
    line.raw = raw;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == ';') return line;
    if (t[0] == '[') {
        size_t close = t.find(']');
        line.kind = IniLine::Section;
        // Text after the ']' is ignored, so "[ Main ] x" is named "Main". Without a ']' the rest
        // of the line is the name.
        line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    line.kind = IniLine::Key;
    size_t eq = t.find('=');
    // Without an '=' eq is npos, so the whole line becomes a key name with an empty value.
    line.name = Trim(t.substr(0, eq));
    if (eq != std::string::npos) line.value = Trim(t.substr(eq + 1));
    return line;
}

std::string IniValue(const std::string& value) {
    // The length test keeps a lone quote character from counting as its own pair.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

IniFile ParseIni(const std::string& bytes) {
    IniFile ini;
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        ini.encoding = IniFile::Utf16Le;
        std::u16string wide;
        // Joins byte pairs with the low byte first: 0x41 0x00 gives 0x0041. An odd byte at the end
        // is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        text = Utf16ToUtf8(wide);
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.encoding = IniFile::Utf8Bom;
        text = bytes.substr(3);
    } else {
        text = bytes;
    }
    size_t nl = text.find('\n');
    // The first line end decides for the whole file, so mixed line ends become uniform on saving.
    // A file without any keeps the default "\r\n".
    if (nl != std::string::npos) ini.eol = nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line end still counts, while a final line end adds no empty line.
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        ini.lines.push_back(ParseIniLine(raw));
        pos = end + 1;
    }
    return ini;
}

// Only raw is written: a change to name or value is lost unless raw is changed with it. The last
// line gets a line end even if it had none.
std::string SerializeIni(const IniFile& ini) {
    std::string text;
    for (const IniLine& l : ini.lines) text += l.raw + ini.eol;
    switch (ini.encoding) {
        case IniFile::Utf8Bom:
            return "\xEF\xBB\xBF" + text;
        case IniFile::Utf16Le: {
            std::string out = "\xFF\xFE";
            for (char16_t c : Utf8ToUtf16(text)) {
                out.push_back(static_cast<char>(c & 0xFF));
                out.push_back(static_cast<char>(c >> 8));
            }
            return out;
        }
        default:
            return text;
    }
}

int IniFile::FindSection(const std::string& name) const {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == IniLine::Section && EqualNoCase(lines[i].name, name))
            return static_cast<int>(i);
    return -1;
}

size_t IniFile::SectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines.size() && lines[i].kind != IniLine::Section) ++i;
    return i;
}

int IniFile::FindKey(int header, const std::string& key) const {
    // Stops at the next header, so a key of the same name in a later section is not taken.
    size_t end = SectionEnd(header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
        if (lines[i].kind == IniLine::Key && EqualNoCase(lines[i].name, key))
            return static_cast<int>(i);
    return -1;
}

bool LoadIni(const std::string& native, IniFile& ini) {
    std::string bytes;
    if (!ReadWhole(native, bytes)) {
        ini = IniFile();
        // A missing file counts as a successful load of an empty one, so a first write can create
        // it.
        return errno == ENOENT || errno == ENOTDIR;
    }
    ini = ParseIni(bytes);
    return true;
}

bool SaveIni(const std::string& native, const IniFile& ini) {
    std::string data = SerializeIni(ini);
    // The temporary file sits beside the target, so the rename stays on one file system and
    // replaces the target in one step. The process id keeps the names of different processes
    // apart.
    std::string temp = native + ".tmp-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // write may take only part of the data, so the loop goes on from what is done.
        done += static_cast<size_t>(n);
    }
    // close comes first so that it runs even after a short write; its failure counts too, as some
    // write errors show only then.
    bool ok = close(fd) == 0 && done == data.size();
    if (ok) {
        struct stat st;
        // The rename puts a new file in place, so the old file's permissions are copied before it.
        if (stat(native.c_str(), &st) == 0) chmod(temp.c_str(), st.st_mode & 07777);
        ok = rename(temp.c_str(), native.c_str()) == 0;
    }
    // On failure only the temporary file is removed; the target keeps its old content.
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace win32::detail
