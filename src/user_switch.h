// Leaving root once the socket is bound.
#pragma once

// A user given as a number: digits alone, below the invalid id (uid_t)-1.
// False for any other text, so a name is never mistaken for a number.
bool readUserNumber(const char* text, unsigned& number);

// Becomes name's user and group (name may be a user number) with no
// supplementary groups, in the order that cannot be undone, then makes sure
// root cannot be regained. False when the user is unknown or a step fails.
bool switchUser(const char* name);
