#include "core/base/vips_image.h"

#include <mutex>

namespace orvelle::vips {

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        vips_init("orvelle");
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                          nullptr);
    });
}

}  // namespace orvelle::vips
