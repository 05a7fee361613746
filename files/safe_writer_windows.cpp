// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_error.h"
#include "files/safe_writer.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <cwctype>
#include <functional>
#include <random>
#include <vector>

namespace korvix::files {

namespace fs = std::filesystem;

namespace {

std::string systemReason(DWORD error)
{
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

[[noreturn]] void fail(const fs::path& path, DWORD error)
{
    throw FileError(shown(path), systemReason(error));
}

void writeAll(HANDLE file, std::span<const std::uint8_t> bytes, const fs::path& path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) fail(path, GetLastError());
        done += written;
    }
}

// A console, a pipe or NUL: written into, never replaced.
bool isDevice(const fs::path& path)
{
    const std::wstring name = path.filename().wstring();
    return path == "-" || _wcsicmp(name.c_str(), L"NUL") == 0 || _wcsicmp(name.c_str(), L"CON") == 0;
}

fs::path folderOf(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

std::function<void(const fs::path&)> writingHook;

// The file a symlink (or junction) finally names: that file is replaced,
// and the link stays. A link that names nothing, or a loop of them, is
// refused with the system's reason. Anything else is itself.
struct Resolved {
    fs::path real;
    DWORD error = ERROR_SUCCESS;
};

Resolved throughLinks(const fs::path& target, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return {target};
    HANDLE file = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {target, GetLastError()};
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n >= path.size()) {
        path.resize(n + 1);
        n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    }
    const DWORD error = n == 0 ? GetLastError() : ERROR_SUCCESS;
    CloseHandle(file);
    if (n == 0) return {target, error};
    path.resize(n);
    return {fs::path(path)};
}

// A file the user may not write is refused, though the folder would let
// it be replaced: the system's answer to opening it for writing decides
// (its ACL, or the read-only attribute). The file is not changed by asking.
DWORD whyNotWritableFile(const fs::path& real)
{
    HANDLE file = CreateFileW(real.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? error : ERROR_SUCCESS;
}

// Why the target may not be written; ERROR_SUCCESS when it may.
DWORD examine(const fs::path& target, fs::path& real)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const Resolved resolved = throughLinks(target, attributes);
    if (resolved.error != ERROR_SUCCESS) return resolved.error;
    real = resolved.real;
    const DWORD realAttributes = GetFileAttributesW(real.c_str());
    if (realAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;  // a new file
    if (realAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
    return whyNotWritableFile(real);
}

// The user running Korvix, to tell their own left-over files from others'.
bool ownedByUser(HANDLE file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool same = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            same = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, owner) != 0;
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return same;
}

// A write killed outright leaves its temporary file beside the target;
// the next save there removes it. Only a plain file of the user's own,
// named exactly ".NAME.korvix-" and the decimal number this writer puts
// there, and not held open by a write still under way, is removed.
void removeLeftovers(const fs::path& folder, const std::wstring& base)
{
    const std::wstring prefix = L"." + base + L".korvix-";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder / (prefix + L"*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 ||
            _wcsnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) {
            continue;
        }
        bool digits = true;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) digits = digits && std::iswdigit(name[i]) != 0;
        if (!digits || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            continue;
        }
        // No sharing: a write under way holds its file, and this fails.
        HANDLE file = CreateFileW((folder / name).c_str(), DELETE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        if (ownedByUser(file)) {
            FILE_DISPOSITION_INFO remove{TRUE};
            SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
        }
        CloseHandle(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

void setWritingHookForTests(std::function<void(const fs::path&)> hook)
{
    writingHook = std::move(hook);
}

std::string shown(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

void writeFileSafely(const fs::path& target, std::span<const std::uint8_t> bytes)
{
    if (isDevice(target)) {
        HANDLE out = target == "-" ? GetStdHandle(STD_OUTPUT_HANDLE)
                                   : CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) fail(target, GetLastError());
        if (writingHook) writingHook(target);
        writeAll(out, bytes, target);
        if (target != "-") CloseHandle(out);
        return;
    }
    fs::path real = target;
    if (const DWORD refused = examine(target, real); refused != ERROR_SUCCESS) {
        if (refused == ERROR_DIRECTORY) throw FileError(shown(target), "Is a directory");
        fail(target, refused);
    }
    removeLeftovers(folderOf(real), real.filename().wstring());
    const fs::path temporary =
        folderOf(real) / (L"." + real.filename().wstring() + L".korvix-" + std::to_wstring(std::random_device{}()));
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(target, GetLastError());
    try {
        if (writingHook) writingHook(target);
        writeAll(file, bytes, target);
        if (!FlushFileBuffers(file)) fail(target, GetLastError());
    } catch (...) {
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        throw;
    }
    CloseHandle(file);
    if (!MoveFileExW(temporary.c_str(), real.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        fail(target, error);
    }
}

std::optional<std::string> whyNotWritable(const fs::path& target)
{
    if (isDevice(target)) return std::nullopt;
    fs::path real = target;
    if (const DWORD refused = examine(target, real); refused != ERROR_SUCCESS) {
        if (refused == ERROR_DIRECTORY) return "Is a directory";
        return systemReason(refused);
    }
    const fs::path folder = folderOf(real);
    const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES) return "the folder " + shown(folder) + " does not exist";
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) return shown(folder) + " is not a folder";
    return std::nullopt;
}

std::optional<std::string> whyNotReadable(const fs::path& source)
{
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return systemReason(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::string("Is a directory");
    return std::nullopt;
}

}  // namespace korvix::files
