// The program's entry: everything happens in app_main.
#include <cstring>

#include "app/app_main.hpp"

int main(int argc, char** argv) {
    // The only argument the program reads: WebKitWebDriver starts it with --automation.
    tessaloom::app::AppMainOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    tessaloom::app::app_main(tessaloom::platform::embedded_interface_assets(), options);
}
