// unique_file.h - the RAII owner of a stdio stream.
#pragma once

#include <cstdio>

namespace cgic::detail::posix {

// Owns one stdio stream.
class UniqueFile {
public:
    explicit UniqueFile(std::FILE *f = nullptr) noexcept : f_(f) {}
    // No move is declared either, so each stream has exactly one owner for its whole life.
    UniqueFile(const UniqueFile &) = delete;
    UniqueFile &operator=(const UniqueFile &) = delete;
    ~UniqueFile()
    {
        if (f_) std::fclose(f_);
    }

    std::FILE *get() const noexcept { return f_; }
    explicit operator bool() const noexcept { return f_ != nullptr; }
    // The caller then owns the stream and must close it; the destructor no longer will.
    std::FILE *release() noexcept
    {
        std::FILE *f = f_;
        f_ = nullptr;
        return f;
    }
    // Closes any stream held and empties the owner, so a second call does nothing; fclose's result
    // is not reported.
    void reset() noexcept
    {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }

private:
    std::FILE *f_;
};

} // namespace cgic::detail::posix
