#pragma once
// Key map texts: the embedded default map and the user's "keymap.json". A map
// is a JSON array of sections, each with an optional "context" (a context
// expression; absent or null: global) and "bindings", an object from keystroke
// text to an action name or to [action name, argument] (the argument is any
// JSON value and is ignored). Other keys of a section are ignored.
//
// `load` binds every binding of the text in one step, or none: at the first
// failure nothing is added and the failure's text is returned:
//   - the JSON reader's text (not an array of sections, a missing "bindings");
//   - "context \"{}\"" for a context expression that does not parse;
//   - "{}: action name must be a string", "{}: expected \"ns::Action\" or
//     [\"ns::Action\", {..}]", "{}: {}" (registry or keystroke error), each
//     beginning with the keystroke text.
// Within a section the bindings are taken in ascending byte order of their
// keystroke texts; a keystroke named twice in one object counts once, its
// last value.
//
//   QV_CHECK(ui::keymap::load(ui::keymap::kDefault, router));   // "bundled keymap is valid"
//   if (auto r = ui::keymap::load(user_text, router); !r)
//     status = "Your keymap.json was not applied: " + r.error();

#include <expected>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "ui/toolkit/key_router.hpp"

class QApplication;

namespace ui::keymap {

// The embedded default key map: 11 sections, 57 bindings.
extern const std::string_view kDefault;

std::expected<void, std::string> load(std::string_view text, KeyRouter& router);

// Makes the application's key router (owned by `app`), loads the embedded map
// into it and installs it on `app`. A failing embedded map stops the program
// with "bundled keymap is valid" (a programming error). The user's map is
// loaded after it by the caller.
KeyRouter& install(QApplication& app);

}  // namespace ui::keymap
