// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_error.h"
#include "files/safe_writer.h"

#include <windows.h>

#include <cstdio>
#include <random>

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

}  // namespace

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
        writeAll(out, bytes, target);
        if (target != "-") CloseHandle(out);
        return;
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw FileError(shown(target), "Is a directory");
    }
    const fs::path temporary =
        folderOf(target) / (L"." + target.filename().wstring() + L".korvix-" + std::to_wstring(std::random_device{}()));
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(target, GetLastError());
    try {
        writeAll(file, bytes, target);
        if (!FlushFileBuffers(file)) fail(target, GetLastError());
    } catch (...) {
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        throw;
    }
    CloseHandle(file);
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        fail(target, error);
    }
}

std::optional<std::string> whyNotWritable(const fs::path& target)
{
    if (isDevice(target)) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "Is a directory";
    const fs::path folder = folderOf(target);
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
