#include "rtl/Component.h"

#include <algorithm>

namespace rtl {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    // Destroy owned components newest first; each one unlinks itself from owned_ on the way.
    while (!owned_.empty()) delete owned_.back();
    if (owner_) std::erase(owner_->owned_, this);
}

}  // namespace rtl
