// SPDX-License-Identifier: ISC
// Leaving root once the socket is bound.
#pragma once

// A user given as a number: digits alone, below the invalid id (uid_t)-1.
// False for any other text, so a name is never mistaken for a number.
bool readUserNumber(const char* text, unsigned& number);

// The numbers of name's user and its group from the user database; false
// for a name it does not list. lookUpUserNumber gives the group of the
// first user with that number. Defined by user_lookup.cc (the C library's
// getpwnam and getpwuid) or, in a static build, user_lookup_file.cc
// (/etc/passwd alone).
bool lookUpUser(const char* name, unsigned& uid, unsigned& gid);
bool lookUpUserNumber(unsigned uid, unsigned& gid);

// The user and group that name stands for: a listed name, or a user number
// with its listed group, or an unlisted number as its own group. False for
// anything else, and for any account of user 0: leaving root is the point.
bool resolveUser(const char* name, unsigned& uid, unsigned& gid);

// Becomes that user and group with no supplementary groups, in the order
// that cannot be undone, then makes sure root cannot be regained. False when
// a step fails.
bool becomeUser(unsigned uid, unsigned gid);
