// What a window manager does to a program's windows when the user closes
// one (Alt+F4, a close button), played on the test's own X display, where no
// window manager runs.
#pragma once

namespace setup_test {

// Asks the splash on the display ($DISPLAY) to close: the WM_DELETE_WINDOW
// message of the X protocol, which GTK turns into the window's delete event.
// False when the display cannot be opened or no splash is there.
bool ask_splash_to_close();

}  // namespace setup_test
