// SPDX-License-Identifier: ISC
// Leaving root once the socket is bound.
#pragma once

#include <stddef.h>

// A user given as a number: digits alone, below the invalid id (uid_t)-1.
// False for any other text, so a name is never mistaken for a number.
bool readUserNumber(const char* text, unsigned& number);

// Finds name's line in the text of a passwd file and reads its user and
// group numbers; false when no well-formed line has that name.
bool findPasswdEntry(const char* text, size_t length, const char* name,
                     unsigned& uid, unsigned& gid);

// The numbers of name's user and its group from the user database; false
// for a name it does not list. Defined by user_lookup.cc (the C library's
// getpwnam) or, in a static build, user_lookup_file.cc (/etc/passwd alone).
bool lookUpUser(const char* name, unsigned& uid, unsigned& gid);

// Becomes name's user and group (name may be a user number) with no
// supplementary groups, in the order that cannot be undone, then makes sure
// root cannot be regained. False when the user is unknown or a step fails.
bool switchUser(const char* name);
