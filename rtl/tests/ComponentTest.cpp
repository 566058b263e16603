/*
 * Checks that an owner destroys the components it owns together with itself, and never destroys
 * one that was deleted first; Probe counts destructor runs through a shared int.
 */
#include <gtest/gtest.h>

#include "rtl/Component.h"

namespace {
struct Probe : rtl::TComponent {
    Probe(rtl::TComponent* owner, int& deaths) : TComponent(owner), deaths_(deaths) {}
    ~Probe() override { ++deaths_; }
    int& deaths_;
};
}  // namespace

TEST(Component, OwnerDestroysWhatItOwnsOnce) {
    int deaths = 0;
    auto* owner = new Probe(nullptr, deaths);
    new Probe(owner, deaths);
    auto* early = new Probe(owner, deaths);
    delete early;  // unlinks itself: the owner must not delete it again
    EXPECT_EQ(deaths, 1);
    delete owner;
    EXPECT_EQ(deaths, 3);
}
