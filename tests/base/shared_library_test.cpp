#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base/curl_library.h"
#include "core/base/shared_library.h"
#include "core/base/vips_image.h"

namespace orvelle {
namespace {

// What a loader answers for a name, as "" when it loaded or its sentence.
template <class Loader>
std::function<std::string(const char*)> answer(Loader load) {
    return [load](const char* soname) {
        auto loaded = load(soname);
        return loaded ? std::string() : loaded.error();
    };
}

TEST(SharedLibrary, ALibraryThatCannotBeUsedIsASentenceNotACrash) {
    auto vips = answer(vips::load);
    auto curl = answer(curl::load);
    struct Case {
        const std::function<std::string(const char*)>* loader;
        const char* soname;
        std::string sentenceStart;
    } cases[] = {
        {&vips, "libvips-not-installed.so.42",
         "Pictures need libvips-not-installed.so.42, which couldn’t be loaded (libvips-not-installed.so.42: "},
        {&curl, "libcurl-not-installed.so.4",
         "Downloads need libcurl-not-installed.so.4, which couldn’t be loaded (libcurl-not-installed.so.4: "},
        // A library that opens but is not the one named: the first function
        // it lacks is named, and nothing is bound from it.
        {&vips, "libc.so.6", "Pictures need libc.so.6 with vips_init, which the installed copy lacks."},
        {&curl, "libc.so.6", "Downloads need libc.so.6 with curl_global_init, which the installed copy lacks."},
        // Only a bare library name is opened, never a path.
        {&vips, "/tmp/libvips.so.42", "Pictures need a system library this copy of Orvelle wasn’t built to name."},
        {&curl, "./libcurl.so.4", "Downloads need a system library this copy of Orvelle wasn’t built to name."},
        {&vips, "", "Pictures need a system library this copy of Orvelle wasn’t built to name."},
        {&curl, nullptr, "Downloads need a system library this copy of Orvelle wasn’t built to name."},
    };
    for (const Case& c : cases) {
        std::string sentence = (*c.loader)(c.soname);
        EXPECT_TRUE(sentence.starts_with(c.sentenceStart)) << (c.soname ? c.soname : "(none)") << ": " << sentence;
        EXPECT_TRUE(sentence.ends_with(".")) << sentence;
    }
}

// The libraries the build was made against load with every function the
// engine calls, so no picture operation or download meets an empty slot.
TEST(SharedLibrary, TheBuiltAgainstLibrariesStartWithEveryFunctionBound) {
    Status pictures = vips::start();
    ASSERT_TRUE(pictures) << pictures.error();
#define ORVELLE_EXPECT_BOUND(name) EXPECT_NE(vips::api().name, nullptr) << "vips_" #name;
    ORVELLE_VIPS_FUNCTIONS(ORVELLE_EXPECT_BOUND)
#undef ORVELLE_EXPECT_BOUND
    EXPECT_TRUE(vips::start()) << "started once, and stays started";

    Status downloads = curl::start();
    ASSERT_TRUE(downloads) << downloads.error();
#define ORVELLE_EXPECT_BOUND(name) EXPECT_NE(curl::api().name, nullptr) << "curl_" #name;
    ORVELLE_CURL_FUNCTIONS(ORVELLE_EXPECT_BOUND)
#undef ORVELLE_EXPECT_BOUND
}

}  // namespace
}  // namespace orvelle
