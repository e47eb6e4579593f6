// The page's menu records (ov_set_menu). On this desktop the page keeps its
// own in-window menu bar, so the host only checks the records it was sent.
#pragma once
#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::host {

// menus: a list of {"label", "items"}; an item has optional "id", "label",
// "key", "role" (text), "enabled", "checked", "sep" (boolean) and "items"
// (a submenu). Failure: "That menu couldn’t be read."
Status checkMenus(const json::Json& menus);

}  // namespace orvelle::host
