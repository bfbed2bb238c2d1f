// Loaded into a program (LD_PRELOAD) to learn what a power cut at any moment would leave of the
// files in one folder. It becomes SQLite's default file layer, passes every call on to the real
// one and keeps, in a second folder (the "device"), each file as the disk is sure to hold it:
//   - a file's contents reach the device when the file is synced;
//   - a removal reaches the device only when SQLite asks for the folder to be synced with it;
//     without that the name may still be on the disk after the cut, with its synced contents.
// Writes never synced are lost. A new journal's name is on the disk from its first sync, as the
// real layer syncs the folder then.
//
//   AGENDA_POWER_CUT_FOLDER   the folder of the files to follow
//   AGENDA_POWER_CUT_DEVICE   where their durable copies are kept (filled beforehand by the
//                             caller with the files as they were on the disk at the start)
#include <sqlite3.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Set when the library is loaded, which may come before the constructors of other globals:
// pointers and plain data only.
sqlite3_vfs *realVfs = nullptr;
sqlite3_vfs shimVfs;
const fs::path *followed = nullptr;
const fs::path *device = nullptr;

struct ShimFile
{
    sqlite3_file base;
    sqlite3_file *real;
    // The copy on the device, or empty for a file outside the followed folder.
    fs::path *durable;
};

ShimFile *shim(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file);
}

// The device's copy of a file of the followed folder; empty for any other file.
fs::path deviceCopyOf(const char *name)
{
    if (name == nullptr)
        return {};
    const fs::path path(name);
    if (path.parent_path() != *followed)
        return {};
    return *device / path.filename();
}

int shimClose(sqlite3_file *file)
{
    ShimFile *f = shim(file);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->durable;
    f->durable = nullptr;
    return rc;
}

int shimRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return shim(file)->real->pMethods->xRead(shim(file)->real, buffer, amount, offset);
}

int shimWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    return shim(file)->real->pMethods->xWrite(shim(file)->real, buffer, amount, offset);
}

int shimTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return shim(file)->real->pMethods->xTruncate(shim(file)->real, size);
}

// The file as it now stands is what the disk holds from here on.
int shimSync(sqlite3_file *file, int flags)
{
    ShimFile *f = shim(file);
    int rc = f->real->pMethods->xSync(f->real, flags);
    if (rc == SQLITE_OK && f->durable) {
        sqlite3_int64 size = 0;
        rc = f->real->pMethods->xFileSize(f->real, &size);
        std::string bytes(size_t(size), '\0');
        if (rc == SQLITE_OK && size > 0)
            rc = f->real->pMethods->xRead(f->real, bytes.data(), int(size), 0);
        if (rc == SQLITE_OK) {
            const fs::path partial = f->durable->string() + ".partial";
            FILE *out = std::fopen(partial.c_str(), "wb");
            const bool written =
                out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            if (out)
                std::fclose(out);
            std::error_code error;
            if (written)
                fs::rename(partial, *f->durable, error);
            if (!written || error)
                rc = SQLITE_IOERR_FSYNC;
        }
    }
    return rc;
}

int shimFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return shim(file)->real->pMethods->xFileSize(shim(file)->real, size);
}

int shimLock(sqlite3_file *file, int level)
{
    return shim(file)->real->pMethods->xLock(shim(file)->real, level);
}

int shimUnlock(sqlite3_file *file, int level)
{
    return shim(file)->real->pMethods->xUnlock(shim(file)->real, level);
}

int shimCheckReservedLock(sqlite3_file *file, int *reserved)
{
    return shim(file)->real->pMethods->xCheckReservedLock(shim(file)->real, reserved);
}

int shimFileControl(sqlite3_file *file, int op, void *argument)
{
    return shim(file)->real->pMethods->xFileControl(shim(file)->real, op, argument);
}

int shimSectorSize(sqlite3_file *file)
{
    return shim(file)->real->pMethods->xSectorSize(shim(file)->real);
}

int shimDeviceCharacteristics(sqlite3_file *file)
{
    return shim(file)->real->pMethods->xDeviceCharacteristics(shim(file)->real);
}

// Version 1: no shared memory and no memory mapping, which a rollback journal does not use.
const sqlite3_io_methods shimMethods = {
    1,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    ShimFile *f = shim(file);
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->durable = nullptr;
    const int rc = realVfs->xOpen(realVfs, name, f->real, flags, outFlags);
    // SQLite calls xClose even after a failed open when pMethods is set.
    file->pMethods = &shimMethods;
    if (rc == SQLITE_OK) {
        const fs::path copy = deviceCopyOf(name);
        if (!copy.empty())
            f->durable = new fs::path(copy);
    }
    return rc;
}

int shimDelete(sqlite3_vfs *, const char *name, int syncFolder)
{
    const int rc = realVfs->xDelete(realVfs, name, syncFolder);
    const fs::path copy = deviceCopyOf(name);
    if (rc == SQLITE_OK && syncFolder && !copy.empty()) {
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
    return rc;
}

int shimAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return realVfs->xAccess(realVfs, name, flags, result);
}

int shimFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}

int shimRandomness(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xRandomness(realVfs, size, out);
}

int shimSleep(sqlite3_vfs *, int microseconds)
{
    return realVfs->xSleep(realVfs, microseconds);
}

int shimCurrentTime(sqlite3_vfs *, double *now)
{
    return realVfs->xCurrentTime(realVfs, now);
}

int shimGetLastError(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xGetLastError(realVfs, size, out);
}

int shimCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return realVfs->xCurrentTimeInt64(realVfs, now);
}

fs::path canonical(const char *path)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? fs::path(path) : resolved;
}

__attribute__((constructor)) void install()
{
    const char *folder = std::getenv("AGENDA_POWER_CUT_FOLDER");
    const char *deviceFolder = std::getenv("AGENDA_POWER_CUT_DEVICE");
    if (!folder || !deviceFolder)
        return;
    followed = new fs::path(canonical(folder));
    device = new fs::path(canonical(deviceFolder));
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs)
        return;
    shimVfs = sqlite3_vfs{};
    shimVfs.iVersion = 2;
    shimVfs.szOsFile = int(sizeof(ShimFile)) + realVfs->szOsFile;
    shimVfs.mxPathname = realVfs->mxPathname;
    shimVfs.zName = "agenda-power-cut";
    shimVfs.xOpen = shimOpen;
    shimVfs.xDelete = shimDelete;
    shimVfs.xAccess = shimAccess;
    shimVfs.xFullPathname = shimFullPathname;
    shimVfs.xRandomness = shimRandomness;
    shimVfs.xSleep = shimSleep;
    shimVfs.xCurrentTime = shimCurrentTime;
    shimVfs.xGetLastError = shimGetLastError;
    shimVfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    sqlite3_vfs_register(&shimVfs, 1);
}

} // namespace
