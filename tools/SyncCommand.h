// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QTextStream;
class ToolCommandLine;

// agenda-tool sync: finds the address book on the server, syncs the book with it and says what
// was done and what needs the user's attention.
namespace SyncCommand {
// 0 in sync, 1 something to look at (named), 2 a fault (what was done stays recorded).
int run(const ToolCommandLine &line, QTextStream &out, QTextStream &err);
} // namespace SyncCommand
