/*
 * Gives the program one compile-time set of identity strings; inline lets several sources include
 * them without duplicate definitions.
 */
#pragma once

// Application-wide constants, fixed for the run.
inline constexpr const char *APP_NAME = "Quillory";
inline constexpr const char *APP_VERSION = "1.0.0";
inline constexpr const char *APP_AUTHOR = "Talvenne";
inline constexpr const char *APP_YEAR = "Mars 2026";
inline constexpr const char *APP_URL = "https://github.com/talvenne/quillory";
