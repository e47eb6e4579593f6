// Scrivener projects and Vellum files reach their readers through the same
// door as every manuscript: a zipped project by what it holds, a .vellum by
// its name, and a damaged one with the reader's own sentence.
#include <gtest/gtest.h>

#include "core/base/zip.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"

namespace orvelle::import {
namespace {

TEST(PackageDispatch, ZippedProjectsAndVellumFilesFindTheirReaders) {
    zip::Writer w;
    ASSERT_TRUE(w.add("b.scriv/b.scrivx",
                      "<ScrivenerProject><Binder><BinderItem UUID=\"D\" Type=\"DraftFolder\"><Children>"
                      "<BinderItem UUID=\"A\" Type=\"Text\"><Title>One</Title></BinderItem>"
                      "</Children></BinderItem></Binder></ScrivenerProject>")
                    .ok());
    ASSERT_TRUE(w.add("b.scriv/Files/Data/A/content.rtf", "{\\rtf1 Hello there.\\par}").ok());
    std::string zipped = *w.finish();
    ImportBatch batch;
    auto project = importFile("b.zip", zipped, &batch);
    ASSERT_TRUE(project.ok()) << project.error();
    EXPECT_EQ(model::str((*project)[0].book, "title"), "b");

    auto vellum = importFile("x.vellum", "junk", &batch);
    ASSERT_FALSE(vellum.ok());
    EXPECT_EQ(vellum.error(), "This doesn\u2019t look like a Vellum book file.");
}

}  // namespace
}  // namespace orvelle::import
