# SPDX-License-Identifier: GPL-3.0-or-later
# Makes an empty address book at DB with TOOL, only when nothing is there yet.
if(NOT EXISTS "${DB}" AND NOT IS_SYMLINK "${DB}")
    execute_process(COMMAND "${TOOL}" create --db "${DB}" COMMAND_ERROR_IS_FATAL ANY)
endif()
