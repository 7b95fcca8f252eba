// Text files with CR LF lines and the runtime's error messages.
#include "runtime/runtime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {

constexpr int kCtrlZ = 26;

// errno of the failed call, never 0 so that the message names some error.
[[noreturn]] void ThrowErrno(int err) {
    throw Error(IoErrorMessage(err != 0 ? err : EIO));
}

// Flushes and closes; returns the first errno seen, 0 on success.
int FlushAndClose(std::FILE* f) {
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    return err;
}

void PutLine(std::FILE* f, const std::string& line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() ||
        std::fwrite("\r\n", 1, 2, f) != 2)
        ThrowErrno(errno);
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// ---- TextReader ----

TextReader::TextReader(const std::string& path) {
    f_ = std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) ThrowErrno(errno);
    // fopen accepts a directory for reading; the runtime refuses it.
    struct stat st {};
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
    ended_ = true;
}

int TextReader::peek() {
    if (ended_ || f_ == nullptr) return EOF;
    errno = 0;
    const int c = std::fgetc(f_);
    if (c == EOF) {
        if (std::ferror(f_)) ThrowErrno(errno);
        ended_ = true;
        return EOF;
    }
    if (c == kCtrlZ) {
        ended_ = true;
        return EOF;
    }
    std::ungetc(c, f_);
    return c;
}

bool TextReader::Eof() {
    return peek() == EOF;
}

std::string TextReader::ReadLine() {
    if (peek() == EOF) throw Error("Read beyond end of file");
    std::string line;
    for (int c = peek(); c != EOF; c = peek()) {
        std::fgetc(f_);
        if (c == '\r') {
            if (peek() == '\n') std::fgetc(f_);
            break;
        }
        line += static_cast<char>(c);
    }
    return line;
}

// ---- TextWriter ----

TextWriter::TextWriter(const std::string& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (f_ == nullptr) ThrowErrno(errno);
}

TextWriter::~TextWriter() {
    if (f_ != nullptr) std::fclose(f_);
}

void TextWriter::WriteLine(const std::string& line) {
    if (f_ == nullptr) ThrowErrno(EBADF);
    PutLine(f_, line);
}

void TextWriter::Close() {
    if (f_ == nullptr) return;
    std::FILE* f = f_;
    f_ = nullptr;
    if (const int err = FlushAndClose(f); err != 0) ThrowErrno(err);
}

// ---- AtomicTextWriter ----

AtomicTextWriter::AtomicTextWriter(const std::string& path) : path_(path) {
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = DirectoryOf(path);
    // O_EXCL with a fresh name per attempt; 0666 lets the umask decide the mode,
    // as for a file created in place.
    static unsigned counter = 0;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp_ = JoinPath(dir, "." + base + "." + IntToStr(::getpid()) + "." + IntToStr(++counter) +
                                 ".tmp");
        fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) {
            const int err = errno;
            tmp_.clear();
            ThrowErrno(err);
        }
    }
    f_ = ::fdopen(fd, "wb");
    if (f_ == nullptr) {
        const int err = errno;
        ::close(fd);
        std::remove(tmp_.c_str());
        tmp_.clear();
        ThrowErrno(err);
    }
}

AtomicTextWriter::~AtomicTextWriter() {
    if (f_ != nullptr) std::fclose(f_);
    if (!tmp_.empty()) std::remove(tmp_.c_str());
}

void AtomicTextWriter::WriteLine(const std::string& line) {
    if (f_ == nullptr) ThrowErrno(EBADF);
    PutLine(f_, line);
}

void AtomicTextWriter::Commit() {
    if (f_ == nullptr) ThrowErrno(EBADF);
    std::FILE* f = f_;
    f_ = nullptr;
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    // The data must be on disk before the rename makes it the target.
    if (err == 0 && ::fsync(::fileno(f)) != 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(tmp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        std::remove(tmp_.c_str());
        tmp_.clear();
        ThrowErrno(err);
    }
    tmp_.clear();
    // Make the rename itself durable; a failure here leaves a complete file.
    const int dfd = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace rt
