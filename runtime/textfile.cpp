// Text files with CR LF lines and the runtime's error messages.
#include "runtime/runtime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {

// A byte of this value ends the text just as the end of the file does; what follows it is not
// read.
constexpr int kCtrlZ = 26;

// errno of the failed call, never 0 so that the message names some error.
[[noreturn]] void ThrowErrno(int err) {
    throw Error(IoErrorMessage(err != 0 ? err : EIO));
}

// Flushes and closes; returns the first errno seen, 0 on success.
int FlushAndClose(std::FILE* f) {
    // fclose runs even when the flush failed, because the stream must be released either way; the
    // flush's errno is then the one kept.
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    return err;
}

// errno is cleared first because a short write need not set it; a stale value would name the wrong
// error, while 0 becomes EIO in ThrowErrno.
void PutLine(std::FILE* f, const std::string& line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() ||
        std::fwrite("\r\n", 1, 2, f) != 2)
        ThrowErrno(errno);
}

} // namespace

// ---- TextReader ----

TextReader::TextReader(const std::string& path) {
    f_ = std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) ThrowErrno(errno);
    // fopen accepts a directory for reading; the runtime refuses it.
    struct stat st {};
    // The stream is closed by hand here: a constructor that throws gets no destructor call.
    if (::fstat(::fileno(f_), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f_);
        f_ = nullptr;
        ThrowErrno(EISDIR);
    }
}

TextReader::~TextReader() {
    Close();
}

void TextReader::Close() {
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
    // Marks the text as ended, so that a closed reader answers EOF instead of touching the stream.
    ended_ = true;
}

int TextReader::next() {
    if (ended_ || f_ == nullptr) return EOF;
    errno = 0;
    // Reads without taking the stream's lock, so a reader must not be shared between threads.
    const int c = getc_unlocked(f_);
    if (c == EOF) {
        if (std::ferror(f_)) ThrowErrno(errno);
        ended_ = true;
        return EOF;
    }
    if (c == kCtrlZ) {
        ended_ = true;
        return EOF;
    }
    return c;
}

// One byte is pushed back at most, which is all ungetc guarantees. At the end nothing is, and
// ended_ keeps the answer at EOF.
int TextReader::peek() {
    const int c = next();
    if (c != EOF) std::ungetc(c, f_);
    return c;
}

bool TextReader::Eof() {
    return peek() == EOF;
}

std::string TextReader::ReadLine() {
    if (peek() == EOF) throw Error("Read beyond end of file");
    std::string line;
    bool cut = false;
    for (int c = next(); c != EOF; c = next()) {
        if (c == '\r') {
            // CR LF and a lone CR both end the line; a lone LF stays in it as an ordinary
            // character.
            if (peek() == '\n') next();
            break;
        }
        // The rest of an overlong line is read and dropped, so the next call starts at the next
        // line.
        if (line.size() < kMaxLineLength)
            line += static_cast<char>(c);
        else
            cut = true;
    }
    if (cut) line += kCutMark;
    return line;
}

// ---- TextWriter ----

TextWriter::TextWriter(const std::string& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (f_ == nullptr) ThrowErrno(errno);
}

TextWriter::~TextWriter() {
    // An error in this last flush is lost; only Close reports it.
    if (f_ != nullptr) std::fclose(f_);
}

void TextWriter::WriteLine(const std::string& line) {
    if (f_ == nullptr) ThrowErrno(EBADF);
    PutLine(f_, line);
}

void TextWriter::Close() {
    if (f_ == nullptr) return;
    std::FILE* f = f_;
    // Cleared before anything can throw, so the destructor does not close the stream a second
    // time.
    f_ = nullptr;
    if (const int err = FlushAndClose(f); err != 0) ThrowErrno(err);
}

// ---- AtomicTextWriter ----

void AtomicTextWriter::WriteLine(const std::string& line) {
    content_ += line;
    content_ += "\r\n";
}

// WriteLine only gathers text in memory; the whole of it is handed over here in one piece.
void AtomicTextWriter::Commit() {
    file_.Commit(content_);
}

} // namespace rt
