#include "HomeScreenHost.h"

HomeScreenHost::HomeScreenHost(QObject *parent)
    : QObject(parent)
{ }

HomeScreenHost::~HomeScreenHost()
{
    // The controller stops its clients before the views that bind to it are gone.
    if (m_state)
        m_state->dispose();
}

void HomeScreenHost::componentComplete()
{
    HomeScreenOptions options = optionsFactory ? optionsFactory() : HomeScreenOptions {};
    options.initialSidebarExpanded = m_initialSidebarExpanded;
    options.initialSidebarWidth = m_initialSidebarWidth;
    options.startAddresses = m_startAddresses;
    m_state = new HomeScreenState(std::move(options), this);
    Q_EMIT stateChanged();
}
