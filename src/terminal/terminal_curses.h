#pragma once
// The curses header with its wide-character functions, for the terminal front end only
// (its macros would clash elsewhere).

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
