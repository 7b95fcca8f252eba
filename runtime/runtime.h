// Small services the analyser relies on: errors with the user-facing texts,
// nearest-integer rounding, number <-> text conversion, text files with
// CR LF lines, and an unseeded pseudo-random generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace rt {

// Every failure of a file operation or conversion; what() is exactly the text
// the window shows in its error box.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4), in the
// round-to-nearest-even mode the program never changes. It runs for every
// ordinate of every spectrum, so on x87 it is one FRNDINT (what nearbyintl does
// too, less the library's save and restore of the floating-point environment).
inline std::int64_t Nearest(long double v) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    long double r;
    __asm__("frndint" : "=t"(r) : "0"(v));
    return static_cast<std::int64_t>(r); // already integral: the conversion is exact
#else
    return static_cast<std::int64_t>(std::nearbyint(v));
#endif
}

// The decimal separator of the user's locale, used by FormatGeneral and
// StrToFloat. The program sets it once at start-up; '.' until then.
void SetDecimalSeparator(char c);
char DecimalSeparator();

// Value with at most p significant digits (1..18), rounded from the exact value
// (a decimal tie away from zero), trailing zeros and a trailing separator
// dropped. Fixed notation when the rounded value is 0 or its exponent e
// (value = 0.d1d2... x 10^e) lies in -3..p; otherwise d.dddE[-]x.
std::string FormatGeneral(long double value, int p);

// Decimal text of an integer, '-' for negatives.
std::string IntToStr(std::int64_t v);

// Leading spaces and one sign allowed, then digits and nothing else; out of the
// 32-bit range is an error. Throws "'%s' is not a valid integer value".
std::int32_t StrToInt(const std::string& s);

// The general notation with the locale's separator (leading and trailing
// spaces allowed, an optional exponent E/e). Throws
// "'%s' is not a valid floating point value".
long double StrToFloat(const std::string& s);

// The runtime's message for a system error code (errno): "File not found",
// "File access denied", "Disk full", otherwise "I/O error %d".
std::string IoErrorMessage(int errnum);

bool FileExists(const std::string& path);
std::string CurrentDir();
// dir + '/' + name; dir is kept as it is when it already ends in a separator.
std::string JoinPath(const std::string& dir, const std::string& name);

// Line-by-line reader. A line ends at CR (an LF right after it is skipped);
// a lone LF is part of the line; byte 26 (Ctrl-Z) or the physical end ends
// the text. Reading past the end throws "Read beyond end of file".
class TextReader {
  public:
    explicit TextReader(const std::string& path); // throws on open failure
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    bool Eof();
    std::string ReadLine();
    void Close();

  private:
    int peek();
    std::FILE* f_ = nullptr;
    bool ended_ = false;
};

// Writes lines, each followed by CR LF. Creates or truncates the file.
class TextWriter {
  public:
    explicit TextWriter(const std::string& path); // throws on create failure
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void WriteLine(const std::string& line); // throws "Disk full" etc.
    void Close();                            // flushes; throws on failure

  private:
    std::FILE* f_ = nullptr;
    std::string path_;
};

// Writes a temporary file next to the target and renames it over the target
// on Commit, so a failed write never damages the previous file. Without a
// Commit the temporary file is removed.
class AtomicTextWriter {
  public:
    explicit AtomicTextWriter(const std::string& path);
    ~AtomicTextWriter();
    AtomicTextWriter(const AtomicTextWriter&) = delete;
    AtomicTextWriter& operator=(const AtomicTextWriter&) = delete;

    void WriteLine(const std::string& line);
    void Commit();

  private:
    std::string path_;
    std::string tmp_;
    std::FILE* f_ = nullptr;
};

// The runtime's pseudo-random generator, never seeded by the program, so every
// run yields the same sequence. Random(range) is in 0 .. range-1.
std::int32_t Random(std::int32_t range);
void SetRandSeed(std::uint32_t seed);

} // namespace rt
