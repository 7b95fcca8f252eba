// Rounding, integer/real text conversion, paths and the pseudo-random generator.
#include "runtime/runtime.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/seams.h"

namespace rt {

namespace {

// Read by StrToFloat here and, through DecimalSeparator, by FormatGeneral, so both directions
// agree on the notation. It is a plain global without a lock: set it before other threads convert
// numbers.
char g_separator = '.';
RandomSequence g_random;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void SetDecimalSeparator(char c) {
    g_separator = c;
}
char DecimalSeparator() {
    return g_separator;
}

std::string IntToStr(std::int64_t v) {
    char buf[24];
    // The longest 64-bit value takes 20 characters with its sign, so the buffer always suffices.
    // to_chars writes no terminating NUL, hence the end taken from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string QuotedText(const std::string& text) {
    // Counted in characters, cut before a character's first byte.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // True at the first byte of character 41, so a text of exactly 40 characters comes back
        // whole.
        if (chars++ == kQuotedLength) return text.substr(0, i) + "\xE2\x80\xA6";
    }
    return text;
}

std::int32_t StrToInt(const std::string& s) {
    const auto fail = [&s]() {
        return Error("'" + QuotedText(s) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Catches empty text, spaces alone and a lone sign.
    if (i == s.size()) throw fail();
    // Accumulate as a negative number so that -2147483648 fits.
    std::int64_t acc = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) throw fail();
        acc = acc * 10 + (s[i] - '0');
        // Checked after each digit, so acc stays at or below 2147483648 before the next
        // multiplication and a digit string of any length cannot overflow 64 bits.
        if (acc > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            throw fail();
    }
    if (negative) acc = -acc;
    // "2147483648" passes the loop and is refused here, while "-2147483648" is accepted.
    if (acc > std::numeric_limits<std::int32_t>::max()) throw fail();
    return static_cast<std::int32_t>(acc);
}

long double StrToFloat(const std::string& s) {
    const auto fail = [&s]() {
        return Error("'" + QuotedText(s) + "' is not a valid floating point value");
    };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;

    // Check the notation ourselves and hand a plain C-locale form to strtold_l,
    // which rounds correctly whatever the C library's own locale is.
    std::string plain;
    std::size_t i = b;
    if (i < e && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') plain += '-';
        ++i;
    }
    // Counts digits on both sides of the separator: "5." and ".5" pass, "." alone fails.
    std::size_t digits = 0;
    for (; i < e && IsDigit(s[i]); ++i, ++digits)
        plain += s[i];
    // With ',' set, "1,5" becomes "1.5" for strtold_l, while "1.5" stops at the point and fails
    // the end check below.
    if (i < e && s[i] == g_separator) {
        plain += '.';
        for (++i; i < e && IsDigit(s[i]); ++i, ++digits)
            plain += s[i];
    }
    if (digits == 0) throw fail();
    if (i < e && (s[i] == 'E' || s[i] == 'e')) {
        plain += 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        std::size_t expDigits = 0;
        for (; i < e && IsDigit(s[i]); ++i, ++expDigits)
            plain += s[i];
        if (expDigits == 0) throw fail();
    }
    if (i != e) throw fail();

    // Created on the first call that gets this far and kept for the life of the process.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    errno = 0;
    const long double v = ::strtold_l(plain.c_str(), &end, c_locale);
    // Underflow yields the nearest denormal or zero; overflow is an error.
    if (end != plain.c_str() + plain.size() || std::isinf(v)) throw fail();
    return v;
}

std::string IoErrorMessage(int errnum) {
    switch (errnum) {
    case ENOENT:
        return "File not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return "File access denied";
    case ENOSPC:
        return "Disk full";
    default:
        return "I/O error " + IntToStr(errnum);
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; a directory or a failed
    // stat gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDir() {
    std::vector<char> buf(256);
    // ERANGE means the path did not fit: the buffer doubles, 256 to 512 and so on, until it does.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) throw Error(IoErrorMessage(errno));
        buf.resize(buf.size() * 2);
    }
    std::string dir(buf.data());
    // The size test keeps the root as "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    // An empty dir yields "/name", a path in the root; for the current folder pass ".".
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

std::int32_t RandomSequence::Next(std::int32_t range) {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. From seed 0 the seeds
    // are 1, then 134775814; with range 100 these give 0, then 3.
    seed_ = seed_ * 134775813u + 1u;
    return static_cast<std::int32_t>(
        (static_cast<std::uint64_t>(seed_) * static_cast<std::uint32_t>(range)) >> 32);
}

std::int32_t Random(std::int32_t range) {
    // A replacement leaves g_random untouched, so its sequence later resumes where it stopped.
    if (seams::Random) return seams::Random(range);
    return g_random.Next(range);
}

} // namespace rt
