// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The steps every piece of work that adds or replaces a file takes, so that a crash or a power
// cut leaves the old file or the whole new one and nothing between: data synced before the
// name is given, a name given by one atomic rename in the same folder, the folder synced after.
namespace FileSafety {

// Writes a file's data to the disk. False with errno set when it cannot.
bool syncFile(int descriptor);
bool syncFile(const QString &path);
// Writes a folder's entries to the disk; a file system that cannot sync folders is as safe as
// it can be, and counts as done.
bool syncFolder(const QString &folder);

// A second name for a file: a hard link where the file system has them, else a synced copy.
// Never replaces anything (EEXIST). False with error set to the errno of the failure.
bool linkOrCopy(const QString &from, const QString &to, int &error);

// Whether two files hold the same bytes (a kept original found again).
bool sameContents(const QString &a, const QString &b);

// The hidden name of a temporary file of ours beside a path: ".NAME.KIND-XXXXXXXX", with a
// random tail. Every temporary file of the program is named so, and only those are ever
// cleaned up.
QString temporaryName(const QString &besidePath, const QString &kind);
// Whether a file name is one temporaryName() gives for this kind, beside any file; with
// "-journal" after it when journal is true.
bool isTemporaryName(const QString &fileName, const QString &kind, bool journal = false);

} // namespace FileSafety

// A temporary file of ours, made new (never through a link) in a folder, named by
// FileSafety::temporaryName and locked for as long as this object lives: the lock tells a later
// run that no running copy owns it any more. Removed, with an SQLite journal of the same name,
// unless it was given its final name.
class TemporaryFile
{
public:
    // Makes the file; the folder is that of besidePath. Throws nothing: check isOpen().
    TemporaryFile(const QString &besidePath, const QString &kind);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    // errno of a failure to make it.
    int error() const { return error_; }
    int descriptor() const { return descriptor_; }
    const QString &path() const { return path_; }

    // Syncs the file, renames it onto the target in one step, and syncs the folder. False
    // with errno set when the rename fails; the file is then still ours, and removed.
    bool commit(const QString &target);
    // Forget the file: it now belongs to someone else (it was renamed or linked elsewhere).
    void release() { committed_ = true; }

    // Removes the temporary files of this kind beside besidePath that no running copy holds
    // locked: what killed work left. How many were removed.
    static int removeLeftovers(const QString &besidePath, const QString &kind);

private:
    QString path_;
    int descriptor_ = -1;
    int error_ = 0;
    bool committed_ = false;
};
