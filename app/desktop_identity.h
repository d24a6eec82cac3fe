// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quillet {

// The reverse-DNS id that names the desktop entry, the metainfo and the icon, and tells the
// desktop which entry a window belongs to. The build defines it once for all of them.
inline constexpr auto APP_ID = QUILLET_APP_ID;
// The class half of the window's WM_CLASS, which the desktop entry's StartupWMClass names.
// Set explicitly so that it does not follow the name the binary was started under.
inline constexpr auto APP_WM_CLASS = QUILLET_WM_CLASS;
// The icon's PNG sizes, in the resources: a window icon from them needs no SVG plug-in.
inline constexpr auto APP_ICON_FOLDER = ":/icons";

// Gives the running application its desktop identity and window icon; call once, after the
// QApplication exists and before the first window is shown.
void apply_desktop_identity();

} // namespace quillet
