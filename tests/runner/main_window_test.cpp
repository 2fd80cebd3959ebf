#include "audio_channel.h"
#include "channel_call.h"
#include "main_window.h"

#include <gtest/gtest.h>

#include <QMenuBar>

namespace lumaret {
namespace {

TEST(MainWindow, SetsUpWindowPluginsAndBothChannels)
{
    MainWindow window({}, [] { return nullptr; });
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("appRoot"));
    EXPECT_EQ(window.channels()->plugins(),
              QStringList({QStringLiteral("fileChooser"), QStringLiteral("printing"),
                           QStringLiteral("share"), QStringLiteral("preferences"),
                           QStringLiteral("urlOpener")}));

    ChannelRegistry &channels = *window.channels();
    const auto audioState =
        test::callChannel(channels, QStringLiteral("quorvin/audio"), QStringLiteral("state"));
    ASSERT_TRUE(audioState);
    EXPECT_EQ(audioState->value.toMap().value(QStringLiteral("playing")), QVariant(false));

    const auto updater =
        test::callChannel(channels, QStringLiteral("lumaret/updater"), QStringLiteral("getAuto"));
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->errorCode, QStringLiteral("unavailable"));
}

}  // namespace
}  // namespace lumaret
