// Which view each route shows. This is the one place that knows the feature folders.
#include "booth/booth_view.hpp"
#include "frame/profile_view.hpp"
#include "frame/routed_view.hpp"

namespace frame {

namespace {
template <class View>
ViewFactory factory() {
  return [](Env& env) { return std::make_unique<View>(env); };
}
}  // namespace

ViewFactories defaultViewFactories() {
  ViewFactories f;
  f[RouteView::Booth] = factory<booth::BoothView>();
  f[RouteView::Profile] = factory<ProfileView>();
  return f;
}

}  // namespace frame
