#include "macros/hook/key_filter.h"

#include <QEvent>
#include <QKeyEvent>

#include "macros/hook/hook_engine.h"

namespace qv {

ZtmcKeyFilter::ZtmcKeyFilter() = default;

ZtmcKeyFilter::~ZtmcKeyFilter() = default;

bool ZtmcKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        HookEngine::instance().ownWindowKey(watched, static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

}  // namespace qv
