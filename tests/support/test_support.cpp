#include "test_support.h"

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "win/text.h"

namespace qimtest {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("qimtest-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

namespace {

std::filesystem::path FromUtf8(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

std::string TempDir::Name(std::string_view name) const { return ToUtf8(path_ / FromUtf8(name)); }

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
    std::string full = Name(name);
    std::ofstream out(path_ / FromUtf8(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

void ScopedEnv::Set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(name, value.c_str());
}

ScopedEnv::~ScopedEnv() {
    Set(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

#ifdef _WIN32
// Windows has no tmpfs to mount; tests that need a full disk skip there.
ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& at, const std::string&)
    : at_(at.string()), mounted_(false) {}
ScopedTmpfs::~ScopedTmpfs() = default;
#else
ScopedTmpfs::ScopedTmpfs(const std::filesystem::path& at, const std::string& size)
    : at_(at.string()), mounted_(::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {}

ScopedTmpfs::~ScopedTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}
#endif

std::string ReadFile(const std::string& name) {
    std::ifstream in(FromUtf8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Cp932(std::string_view utf8) {
    auto out = win::Utf8ToCp932(utf8);
    if (!out) throw std::runtime_error("text has no code page 932 form");
    return *out;
}

}  // namespace qimtest
