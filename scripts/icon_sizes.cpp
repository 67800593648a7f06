// Build tool: writes the program's icon at the hicolor theme's sizes.
//   qv_icon_sizes <source.png> <out-dir> <icon-name> <size>...
// makes <out-dir>/<size>x<size>/apps/<icon-name>.png for each size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Loads the source image once, then takes the size arguments from left to right, making the
// folder, scaling a fresh copy and saving it. The first failure ends the run, so icons already
// written for earlier sizes stay on disk. Exit code 2 means bad arguments, 1 a failed load, scale
// or save.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <source.png> <out-dir> <icon-name> <size>...\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!source) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error->message);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "bad size %s\n", argv[i]);
            return 2;
        }
        const std::string folder = std::string(argv[2]) + "/" + argv[i] + "x" + argv[i] + "/apps";
        std::filesystem::create_directories(folder);
        // Both sides get the same length, so a source that is not square is stretched.
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
        const std::string file = folder + "/" + argv[3] + ".png";
        if (!scaled || !gdk_pixbuf_save(scaled, file.c_str(), "png", &error, nullptr)) {
            // A failed scaling leaves error null, since only the save fills it in.
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error ? error->message : "cannot scale");
            return 1;
        }
        g_object_unref(scaled);
    }
    g_object_unref(source);
    return 0;
}
