// Subtitle files in the encodings that used to open as wrong text or as
// nothing: each is written here in its encoding (iconv) and must come back
// through TimedText_ as the text it was written from.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "subtitle/timed_data.h"
#include "test_files.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a subtitle file in memory with two seconds for each line: the first runs from
// 00:00:00,000 to 00:00:01,500 and the second starts at 00:00:02,000. The tests below encode such
// a file with Iconv or Hz, write it to disk, read it back and compare each entry with the UTF-8
// line it came from. The sample texts are thus both input and expected result.
std::string Srt(const Lines& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "%zu\r\n00:00:%02zu,000 --> 00:00:%02zu,500\r\n", i + 1,
                      i * 2, i * 2 + 1);
        out += head + lines[i] + "\r\n\r\n";
    }
    return out;
}

// Converts UTF-8 to the named charset. Each character of a sample must exist there, or iconv fails
// and the expectation below reports it.
std::string Iconv(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
    // The expectation above only records the failure, so the function must leave by itself before
    // using the bad handle.
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Four bytes for each input byte cover UTF-32, where one ASCII byte becomes four; the 16 extra
    // leave room for marks and shift sequences.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1)) << to;
    // A call without input writes the sequence that returns a stateful encoding such as
    // ISO-2022-JP to its initial state.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    // outLeft is the unused space, so this trims the string to what was written.
    out.resize(out.size() - outLeft);
    return out;
}

// HZ: ASCII as it stands, GB2312 runs as 7-bit pairs between ~{ and ~}.
std::string Hz(const std::string& utf8) {
    std::string out;
    bool gb = false;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        // Takes the length of the character from its first byte, for example 3 for 0xE6; the input
        // must be valid UTF-8.
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n == 1) {
            // Shifts are written only when the mode changes, so neighbouring Chinese characters
            // share one pair of markers.
            if (gb) out += "~}";
            gb = false;
            out += char(c);
        } else {
            if (!gb) out += "~{";
            gb = true;
            // Clearing the top bit turns the GB2312 bytes CE D2 into 4E 52, which are the letters
            // NR.
            for (char b : Iconv(utf8.substr(i, n), "GB2312")) out += char(b & 0x7F);
        }
        i += n;
    }
    // Closes a run that reaches the end of the text.
    if (gb) out += "~}";
    return out;
}

// The letters ś and ź are at 0x9C and 0x9F in windows-1250, where ISO-8859-2 has only control
// codes.
const Lines kPolish = {
    "Źdźbło trawy kołysało się na wietrze, a ptaki śpiewały.",
    "Wszyscy uczniowie muszą przyjść jutro wcześnie do szkoły.",
    "Ślęża to góra, która leży niedaleko Wrocławia na Śląsku.",
    "Nie wiem, dlaczego on zawsze spóźnia się na spotkania.",
    "Żółta łódź płynęła powoli po spokojnej, szerokiej rzece.",
    "Proszę zamknąć drzwi, bo robi się zimno w całym pokoju.",
    "Świeże pieczywo kupujemy każdego ranka w małej piekarni.",
};
// The letters ő and ű tell the charsets apart: their ISO-8859-2 bytes F5 and FB read as õ and û in
// windows-1252.
const Lines kHungarian = {
    "Az őszi szél hűvös volt, és a fák levelei lassan hullottak.",
    "Nem tudom, hogy mikor jön vissza, de remélem, hogy hamarosan.",
    "A könyv, amit tegnap olvastam, nagyon érdekes és tanulságos.",
    "Ő mindig időben érkezik, még akkor is, ha esik az eső.",
    "Köszönöm szépen a segítséget, nélküled nem sikerült volna.",
    "A gyerekek a kertben játszottak, amíg a szüleik főztek.",
    "Az új törvény szerint a fűtés költsége jövőre csökkenni fog.",
};
const Lines kJapanese = {
    "事実によると他の人は来なかったそうです。",
    "今日はとても良い天気ですね。散歩に行きましょう。",
    "彼女は毎朝コーヒーを飲みながら新聞を読みます。",
    "この問題について、もう一度よく考えてみてください。",
    "駅までの道を教えていただけませんか。",
    "明日の会議は午後三時から始まる予定です。",
    "子供たちは公園で楽しそうに遊んでいました。",
    "私はその映画をまだ見たことがありません。",
};
// The ö in the fourth line is the only character outside ASCII, so the windows-1252 file has a
// single high byte. "gelost" in the line before must stay without its umlaut.
const Lines kGerman = {
    "The first line is plain ASCII text without any accent.",
    "Another line of English, so that the file is almost all ASCII.",
    "Das Problem wurde gestern gelost und heute getestet.",
    "Das Problem wurde gelöst.",
    "And one more line to end the file with ordinary words.",
};
// Serves both Greek cases. The frequent Ά is 0xA2 in windows-1253 but 0xB6 in ISO-8859-7, so
// mistaking one for the other changes the text.
const Lines kGreek = {
    "Άλλοι άνθρωποι ήρθαν νωρίς στο σπίτι μας χθες το βράδυ.",
    "Η θάλασσα ήταν ήρεμη και ο ουρανός καθαρός όλη την ημέρα.",
    "Άρχισε να βρέχει όταν φτάσαμε στο σταθμό του τρένου.",
    "Δεν ξέρω αν θα μπορέσω να έρθω αύριο στη συνάντηση.",
    "Τα παιδιά έπαιζαν στην αυλή μέχρι να νυχτώσει για καλά.",
    "Άνοιξε το παράθυρο γιατί κάνει πολλή ζέστη εδώ μέσα.",
    "Άγγελος και Άννα ταξίδεψαν μαζί στην Αθήνα το καλοκαίρι.",
};
// HZ uses no byte above 0x7F, so only the shift sequences tell this file from plain English.
const Lines kChineseAfterEnglish = {
    "This file starts with a long run of English before any Chinese,",
    "so that the Western prober has counted well over a hundred pairs",
    "of letters by the time the first shift back to ASCII comes along.",
    "Then the subtitles switch to Simplified Chinese in HZ encoding.",
    "我们明天早上八点在火车站见面。",
    "他说这个问题已经解决了。",
};
// The spaces and full stops are ASCII, so the ISO-2022-KR file shifts back and forth within each
// line.
const Lines kKorean = {
    "오늘은 날씨가 정말 좋습니다.",
    "내일 아침에 역에서 만나요.",
    "이 문제에 대해 다시 생각해 보세요.",
    "아이들은 공원에서 즐겁게 놀고 있었습니다.",
};
const Lines kTraditional = {
    "這是一個測試字幕，用來檢查繁體中文的顯示。",
    "我們明天早上八點在火車站見面。",
    "他說這個問題已經解決了，不必擔心。",
    "請把窗戶打開，這裡實在太熱了。",
    "孩子們在公園裡玩得很開心。",
    "這部電影我還沒有看過。",
    "圖書館的書必須在兩週內歸還。",
    "Subtitle line 8 in ASCII only.",
};
const Lines kRussian = {
    "Привет, как дела? Давно не виделись.",
    "Мы встретимся завтра утром на вокзале.",
    "Он сказал, что проблема уже решена.",
    "Дети весело играли в парке до самого вечера.",
};

TEST(CharsetText, FilesReadAsTheTextTheyWereWrittenFrom) {
    // The names UTF-16LE and UTF-16BE make iconv write no mark, as those cases need. For UTF-32
    // the mark is put before the UTF-8 text and converted with it, giving FF FE 00 00.
    const struct {
        const char* name;  // the fault it shows
        const char* file;
        Lines lines;
        std::string bytes;
    } cases[] = {
        {"1: letters at every order of the windows-1250 map", "pl.srt", kPolish,
         Iconv(Srt(kPolish), "CP1250")},
        {"2: Hungarian in ISO-8859-2, not windows-1252", "hu.srt", kHungarian,
         Iconv(Srt(kHungarian), "ISO-8859-2")},
        {"3: EUC-JP wins over GB2312", "ja.srt", kJapanese, Iconv(Srt(kJapanese), "EUC-JP")},
        {"4: one high byte in ASCII text is not Big5", "de.srt", kGerman,
         Iconv(Srt(kGerman), "CP1252")},
        {"4: windows-1253 without C1 bytes", "el.srt", kGreek, Iconv(Srt(kGreek), "CP1253")},
        {"4: ISO-8859-7 Greek is not Russian", "el7.srt", kGreek, Iconv(Srt(kGreek), "ISO-8859-7")},
        {"5: HZ after a hundred Western pairs", "hz.srt", kChineseAfterEnglish,
         Hz(Srt(kChineseAfterEnglish))},
        {"6: ISO-2022-JP markup removal after conversion", "jis.srt", kJapanese,
         Iconv(Srt(kJapanese), "ISO-2022-JP")},
        {"6: ISO-2022-KR", "kr.srt", kKorean, Iconv(Srt(kKorean), "ISO-2022-KR")},
        {"7: UTF-32 with a byte-order mark", "u32.srt", kRussian,
         Iconv("\xEF\xBB\xBF" + Srt(kRussian), "UTF-32LE")},
        {"8: EUC-TW", "tw.srt", kTraditional, Iconv(Srt(kTraditional), "EUC-TW")},
        {"9: UTF-16 without a byte-order mark", "u16.srt", kRussian,
         Iconv(Srt(kRussian), "UTF-16LE")},
        {"9: big-endian UTF-16 without a byte-order mark", "u16be.srt", kGerman,
         Iconv(Srt(kGerman), "UTF-16BE")},
    };
    const std::string dir = TestDir("charset_text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty bytes mean that the encoding step failed, which is not the reader's fault.
        ASSERT_FALSE(c.bytes.empty());
        WriteBytes(dir + c.file, c.bytes);
        const ReadResult r = ReadAll(dir + c.file);
        ASSERT_EQ(r.status, 0);
        // Must stop the test on a mismatch, because the loop indexes the entries by the number of
        // lines.
        ASSERT_EQ(r.entries.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(r.entries[i].text, c.lines[i]) << i;
    }
}

// The conversion keeps what it can: a text longer than the buffer keeps its
// beginning; EUC-TW converts through the host's code pages.
TEST(CharsetText, FailedConversionKeepsText) {
    WCHAR out[8];
    // Ten characters do not fit into eight units, so seven are kept with a terminator, and the
    // status is still 0.
    EXPECT_EQ(SubtitleTextToUtf16(MakeCharsetTag('1', '2', '5', '2'), 0, "abcdefghij", 10, out, 8),
              0);
    EXPECT_EQ(std::u16string(out), u"abcdefg");
    EXPECT_EQ(SubtitleTextToUtf16(MakeCharsetTag('u', 'c', 't', 'w'), 0, "ab\xC4\xA1", 4, out, 8),
              0);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], u'b');
    // A zero at index 3 shows that the two bytes C4 A1 became one unit; which unit it is stays
    // unchecked.
    EXPECT_EQ(out[3], 0);
}

}  // namespace
