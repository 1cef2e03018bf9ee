// SPDX-License-Identifier: GPL-3.0-or-later
// The About page's texts.
#pragma once

namespace ondrava {

// Holds the About page's wording as compile-time pointers to string literals, so nothing is built
// or freed at run time. The compiler joins the adjacent pieces into one literal, and its line
// breaks come from the \n marks alone: a piece without one runs into the next. The sweep range and
// the settings file name are typed out here and follow no constant.
inline constexpr const char* kAboutIntro = "Ondrava 2.0\n"
                                           "Keeps mosquitoes and flies away\n"
                                           "with high-pitched tones.\n"
                                           "\n"
                                           "Press Run to sweep a tone from\n"
                                           "15000 to 20000 Hz. Time change is\n"
                                           "the time between steps, Value\n"
                                           "change the step, Duration the\n"
                                           "length of each tone.\n"
                                           "Save keeps the three values in\n"
                                           "TORVEK.INI in the working folder.\n"
                                           "Go Tray hides the window; the\n"
                                           "tray icon's menu brings it back.\n"
                                           "Questions and reports: write to\n"
                                           "support@ondrava.example";

// The contact stands here and at the end of the intro; change both together.
inline constexpr const char* kAboutAuthor = "The Ondrava team - support@ondrava.example";
inline constexpr const char* kAboutAuthorHint = "The people who make Ondrava and how to reach them";

} // namespace ondrava
