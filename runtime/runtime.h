// Small services the analyser relies on: errors with the user-facing texts,
// nearest-integer rounding, number <-> text conversion, text files with
// CR LF lines, and an unseeded pseudo-random generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// A text as an error message quotes it: at most kQuotedLength characters
// (UTF-8), cut with an ellipsis.
constexpr std::size_t kQuotedLength = 40;
std::string QuotedText(const std::string& text);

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
//
// A line is kept only up to kMaxLineLength characters, far more than any
// value of a settings or colony file can take: the rest of a longer line is
// skipped, and the cut text is returned with kCutMark appended, which no
// number conversion accepts. So a file without line ends costs no more memory
// than one line and still reads as one bad line.
class TextReader {
  public:
    static constexpr std::size_t kMaxLineLength = 4096;
    static constexpr const char* kCutMark = "\xE2\x80\xA6"; // an ellipsis, in UTF-8

    explicit TextReader(const std::string& path); // throws on open failure
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    bool Eof();
    std::string ReadLine();
    void Close();

  private:
    int next(); // the next character, EOF at the end of the text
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

// The first symbolic link at the end of `path` (the path itself, or what the
// links from it lead to) that the system's protected_symlinks rule would not
// follow: in a sticky folder anyone may write to, a link made neither by this
// process's user nor by the folder's owner, which another user may have
// planted there to lead a write elsewhere. Empty when there is none.
std::string ForeignLink(const std::string& path);

// Replaces a file's content so that a failed write leaves the old content
// whole, while meaning what a plain create-and-write of that path means:
// - an existing file that cannot be opened for writing fails at once with the
//   runtime's message, untouched;
// - a symbolic link is followed; its target is replaced in the target's folder;
//   a link ForeignLink names is not followed, and the write is refused;
// - the new content is written to a temporary file beside the target, given
//   the old file's permission bits and owner, and renamed over it at Commit;
// - where that cannot be done like that (no temporary file can be made in the
//   folder, the owner cannot be kept, the rename is refused, more than one hard
//   link, not a regular file), the target itself is written, as the plain
//   write would.
// The temporary file is locked while it exists and removed whenever the write
// does not complete; RemoveStaleTemporaries clears those of killed runs.
//
// The content may come in pieces (Write, as often as needed, then Commit),
// so that a large one never sits in memory whole; written in place, a regular
// file is emptied at the first piece.
class FileReplacer {
  public:
    explicit FileReplacer(const std::string& path); // throws rt::Error
    ~FileReplacer();                                // without Commit: nothing replaced
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // The next piece of the new content; throws rt::Error ("Disk full", ...).
    void Write(const char* data, std::size_t size);
    // Makes what was written the file's content; throws rt::Error.
    void Commit();
    // Makes `content` the file's content; throws rt::Error ("Disk full", ...).
    void Commit(const std::string& content);
    // The target is written in place rather than replaced.
    bool InPlace() const { return tmp_.empty(); }

  private:
    bool makeTemporary(const std::string& dir, const struct ::stat* old);
    void startInPlace();
    void copyTemporaryToTarget();
    void discardTemporary();
    bool started_ = false;
    std::string target_; // the path after following symbolic links
    std::string tmp_;    // the temporary file, empty when written in place
    int fd_ = -1;        // the temporary file, or the target written in place
    int targetFd_ = -1;  // the existing target, open for writing
    bool targetRegular_ = false;
};

// Temporary files of FileReplacer are named ".hive-analyzer-XXXXXXXX.tmp":
// hidden, never ending in a data file's extension.
bool IsTemporaryName(const std::string& name);
// Removes from `dir` the temporary files that no running write holds (those of
// runs that were killed while writing); returns how many. Silent on errors.
int RemoveStaleTemporaries(const std::string& dir);

// A stream buffer into a FileReplacer, for content written through an
// std::ostream (a CSV export of any size). A failed write makes the stream
// bad; Commit then throws that failure's message.
class FileReplacerBuf : public std::streambuf {
  public:
    explicit FileReplacerBuf(FileReplacer& file);
    // Writes what is buffered and commits the file; throws rt::Error.
    void Commit();
    // The first write failure's message; empty while there is none.
    const std::string& Failure() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool flushBuffer();
    FileReplacer& file_;
    std::vector<char> buffer_;
    std::string error_; // the first write failure
};

// Writes lines, each followed by CR LF, through a FileReplacer: nothing
// changes on disk before Commit, and a failed Commit leaves the old file.
class AtomicTextWriter {
  public:
    explicit AtomicTextWriter(const std::string& path) : file_(path) {}
    AtomicTextWriter(const AtomicTextWriter&) = delete;
    AtomicTextWriter& operator=(const AtomicTextWriter&) = delete;

    void WriteLine(const std::string& line);
    void Commit();

  private:
    FileReplacer file_;
    std::string content_;
};

// The runtime's pseudo-random generator: Seed := Seed * 134775813 + 1, the
// number Seed * range / 2^32, in 0 .. range-1.
class RandomSequence {
  public:
    explicit RandomSequence(std::uint32_t seed = 0) : seed_(seed) {}
    std::int32_t Next(std::int32_t range);

  private:
    std::uint32_t seed_;
};

// The program's random numbers, never seeded, so every run yields the same
// sequence (that of seed 0) unless a test replaces them (rt::seams::Random).
std::int32_t Random(std::int32_t range);

} // namespace rt
