#include "ViewerCountService.h"

#include "ViewerCountPoller.h"

using viewercount_detail::Poller;

ViewerCountService::ViewerCountService(QObject *parent)
    : ViewerCountService(ViewerCountOptions {}, parent)
{ }

ViewerCountService::ViewerCountService(ViewerCountOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{ }

ViewerCountService::~ViewerCountService()
{
    // Stopped pollers whose last read is still under way are children too.
    const auto pollers = findChildren<Poller *>(Qt::FindDirectChildrenOnly);
    for (Poller *poller : pollers)
        poller->dispose();
}

void ViewerCountService::startPolling(const StreamRef &ref, std::function<void(int)> onCount)
{
    stopPolling(ref.id);
    if (ref.platform != Platform::youtube)
        return;
    auto *poller = new Poller(
        m_options.youtubeOrigin + QStringLiteral("/watch?v=") + ref.id, std::move(onCount), m_options, this);
    _pollers.insert(ref.id, poller);
    poller->start();
}

void ViewerCountService::stopPolling(const QString &streamId)
{
    if (Poller *poller = _pollers.take(streamId))
        poller->retire();
}

void ViewerCountService::disposeAll()
{
    const auto pollers = findChildren<Poller *>(Qt::FindDirectChildrenOnly);
    for (Poller *poller : pollers) {
        poller->dispose();
        poller->deleteLater();
    }
    _pollers.clear();
}

std::optional<int> ViewerCountService::parseYouTube(const QString &page)
{
    return Poller::_parseYouTube(page);
}
