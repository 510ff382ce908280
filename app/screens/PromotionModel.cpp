#include "PromotionModel.h"

#include "MarketingActions.h"
#include "NoticeState.h"
#include "PromotedApp.h"
#include "Settings.h"

#include <QCoroTask>

#include <QLoggingCategory>

#include <exception>

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcPromotion, "zellmark.promotion")

namespace {

QCoro::Task<> storeWelcomeSeen(QPointer<PromotionModel> model)
{
    bool stored = true;
    try {
        QCoro::Task<> write = Settings::setFirstLaunchSeen();
        co_await write;
    } catch (const std::exception &error) {
        stored = false;
        qCWarning(lcPromotion) << "Failed: storing that the welcome was seen" << error.what();
    } catch (...) {
        stored = false;
        qCWarning(lcPromotion) << "Failed: storing that the welcome was seen";
    }
    if (model)
        Q_EMIT model->welcomeStored(stored);
}

} // namespace

PromotionModel::PromotionModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int PromotionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(PromotedApps::all().size());
}

QVariant PromotionModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PromotedAppInfo &info = PromotedApps::all().at(index.row());
    switch (role) {
    case DisplayNameRole:
        return info.displayName;
    case DescriptionRole:
        return info.description;
    case SiteRole:
        return MarketingUrls::forApp(info.app);
    case ShoutOutRole:
        return info.shoutOut;
    default:
        return {};
    }
}

QHash<int, QByteArray> PromotionModel::roleNames() const
{
    return { { DisplayNameRole, "displayName" }, { DescriptionRole, "description" }, { SiteRole, "site" },
        { ShoutOutRole, "shoutOut" } };
}

void PromotionModel::setNotices(NoticeState *notices)
{
    if (m_notices == notices)
        return;
    m_notices = notices;
    Q_EMIT noticesChanged();
}

void PromotionModel::visit(int row) const
{
    if (row < 0 || row >= rowCount())
        return;
    MarketingActions::openUrl(MarketingUrls::forApp(PromotedApps::all().at(row).app));
}

void PromotionModel::openTipJar() const
{
    MarketingActions::openUrl(MarketingUrls::tipJar());
}

bool PromotionModel::mention(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    if (!MarketingActions::copyToClipboard(PromotedApps::all().at(row).shoutOut))
        return false;
    if (m_notices)
        m_notices->show(mentionNotice(), 3s);
    return true;
}

void PromotionModel::alreadyMentioned()
{
    if (m_notices)
        m_notices->show(thanksNotice(), 4s);
}

void PromotionModel::welcomeClosed()
{
    QCoro::Task<> store = storeWelcomeSeen(QPointer<PromotionModel>(this));
}
