// The tutorial through the running program against the tenant simulator: the login screen's
// help opens the topics for users not signed in yet, the title bar's help every topic; steps,
// dots and topics; a video step plays (to a null video sink) from a private working copy; a
// missing picture or video shows "Preview coming soon"; every step of the catalogue ships its
// picture or video and shows it.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"
#include "tesmo_desktop/features/tutorial/data/tutorial_catalog.h"
#include "tesmo_desktop/features/tutorial/screens/tutorial_modal.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_media_player.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_progress_dots.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_step_view.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_video.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// Videos play to a sink that shows nothing but keeps time; working copies go to a cache
// folder of this run.
QTemporaryDir& cacheHome() {
  static QTemporaryDir dir;
  return dir;
}
const bool kEnvironment = [] {
  qputenv("TESMO_VIDEO_SINK", "fakesink sync=true");
  qputenv("XDG_CACHE_HOME", cacheHome().path().toUtf8());
  return true;
}();

class TutorialSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    TutorialMediaPlayer::setAssetsRoot({});
    window.resize(1100, 760);
  }
  void TearDown() override {
    TutorialMediaPlayer::setAssetsRoot({});
    RootFixture::TearDown();
  }

  void signIn() {
    testenv::signInByLink(*app, QStringLiteral("tok-tutorial"));
    ASSERT_TRUE(waitSignedIn());
  }

  TitleBar* titleBar() const { return MainApp::frame()->titleBar()->findChild<TitleBar*>(); }
  QAbstractButton* helpButton() const {
    return MainApp::frame()->titleBar()->findChild<QAbstractButton*>(QStringLiteral("helpButton"));
  }
  TutorialModal* tutorial() const {
    for (auto* m : window.findChildren<TutorialModal*>()) {
      if (m->isVisible()) return m;
    }
    return nullptr;
  }
  TutorialModal* openFromHelp() {
    EXPECT_TRUE(testenv::waitUntil([&] { return helpButton() && helpButton()->isVisible(); }));
    helpButton()->click();
    testenv::waitUntil([&] { return tutorial() != nullptr; });
    return tutorial();
  }
  // Clicks Next and waits until the page slid to the next step.
  static bool next(TutorialModal* t) {
    const int want = t->stepIndex() + 1;
    t->nextButton()->click();
    return testenv::waitUntil([&] { return t->stepIndex() == want && !t->pager()->isSliding(); });
  }
};

TEST_F(TutorialSim, TheLoginScreenOpensOnlyThePreLoginTopics) {
  launch();
  auto* login = qobject_cast<LoginScreen*>(MainApp::navigatorKey()->top());
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(login->helpButton()->isEnabled());
  login->helpButton()->click();
  TutorialModal* t = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] { return (t = tutorial()) != nullptr; }));
  // The help button stays off while its tutorial is open.
  EXPECT_FALSE(login->helpButton()->isEnabled());
  EXPECT_TRUE(login->isTutorialOpen());

  ASSERT_EQ(t->topics().size(), 1);
  EXPECT_EQ(t->topics()[0].id, "getting-started");
  ASSERT_EQ(t->pager()->count(), 2);
  EXPECT_EQ(t->stepView(0)->title(), "Welcome to Tesmo Desktop");
  // First step: Back off, Next; two dots with the first one current.
  EXPECT_FALSE(t->backButton()->isEnabled());
  EXPECT_EQ(t->nextButton()->text(), "Next");
  ASSERT_NE(t->stepView(0)->dots(), nullptr);
  EXPECT_EQ(t->stepView(0)->dots()->count(), 2);
  EXPECT_EQ(t->stepView(0)->dots()->dotWidth(0), 18);
  EXPECT_EQ(t->stepView(0)->dots()->dotWidth(1), 6);
  // The welcome shows the auto-login picture shipped with the program.
  EXPECT_TRUE(t->stepView(0)->player()->asset().endsWith("/02-desktop-autologin.png"));
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return t->stepView(0)->player()->display() == TutorialMediaPlayer::Display::image; }));

  ASSERT_TRUE(next(t));
  EXPECT_TRUE(t->backButton()->isEnabled());
  EXPECT_EQ(t->nextButton()->text(), "Finish");
  EXPECT_EQ(t->stepView(1)->title(), "Getting your login credentials");
  EXPECT_TRUE(t->stepView(1)->body().startsWith("There are three ways to get your credentials:\n\n1. Web app"));
  EXPECT_EQ(t->stepView(1)->dots()->dotWidth(1), 18);
  t->backButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return t->stepIndex() == 0 && !t->pager()->isSliding(); }));
  ASSERT_TRUE(next(t));

  // Finish on the last step closes it and gives the button back.
  QPointer<TutorialModal> guard(t);
  t->nextButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !guard || !guard->isVisible(); }));
  EXPECT_TRUE(login->helpButton()->isEnabled());
  EXPECT_FALSE(login->isTutorialOpen());
}

TEST_F(TutorialSim, TheTitleBarHelpOpensEveryTopicAndPlaysAVideoStep) {
  launch();
  signIn();
  TutorialModal* t = openFromHelp();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(titleBar()->openSheet(), "help");
  ASSERT_EQ(t->topics().size(), 11);
  const QStringList ids{"getting-started", "dashboard", "dialer", "aux-codes", "outbound-did", "blf",
                        "voicemails", "call-parking", "transfers", "conference", "settings"};
  int steps = 0;
  for (int i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(t->topics()[i].id, ids[i]);
    steps += t->topics()[i].steps.size();
  }
  EXPECT_EQ(steps, 20);
  EXPECT_EQ(t->topicRow(2)->text(), "Making calls");

  // Another topic shows its first step at once, without the slide.
  ASSERT_TRUE(next(t));
  t->topicRow(1)->click();
  EXPECT_EQ(t->topicIndex(), 1);
  EXPECT_EQ(t->stepIndex(), 0);
  EXPECT_FALSE(t->pager()->isSliding());
  EXPECT_EQ(t->stepView(0)->title(), "Live queue stats at a glance");
  ASSERT_TRUE(next(t));
  // The topic already shown keeps its step.
  t->topicRow(1)->click();
  EXPECT_EQ(t->stepIndex(), 1);
  EXPECT_TRUE(t->topicRow(1)->isChecked());

  // The video step plays, muted and looping, from a copy in the private cache folder.
  TutorialMediaPlayer* player = t->stepView(1)->player();
  ASSERT_EQ(player->media(), TutorialMedia::video);
  ASSERT_TRUE(testenv::waitUntil([&] { return player->display() == TutorialMediaPlayer::Display::video; },
                                 std::chrono::seconds(10)));
  ASSERT_NE(player->video(), nullptr);
  EXPECT_EQ(player->video()->sinkDescription(), "fakesink sync=true");
  EXPECT_TRUE(testenv::waitUntil([&] { return player->video()->positionMs() > 200; }, std::chrono::seconds(10)));
  const QFileInfo copy(player->workingFile());
  EXPECT_EQ(copy.fileName(), "tesmo-tutorial-02-queue-stats.mp4");
  EXPECT_EQ(copy.size(), QFileInfo(TutorialMediaPlayer::assetFile(player->asset())).size());
  EXPECT_EQ(QFileInfo(copy.path()).permissions() & 0x0077, 0);  // nobody but the user
  EXPECT_TRUE(copy.path().startsWith(cacheHome().path()));

  // Full screen plays a second copy; closing it leaves the inline one playing.
  emit t->stepView(1)->fullscreenRequested();
  ASSERT_TRUE(testenv::waitUntil([&] { return t->fullscreen() != nullptr; }));
  auto* big = t->fullscreen()->findChild<TutorialMediaPlayer*>();
  ASSERT_NE(big, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return big->display() == TutorialMediaPlayer::Display::video; },
                                 std::chrono::seconds(10)))
      << int(big->display()) << " visible " << big->isVisible() << " video " << (big->video() ? int(big->video()->state()) : -1);
  EXPECT_NE(big->video(), player->video());
  t->fullscreen()->reject();
  ASSERT_TRUE(testenv::waitUntil([&] { return t->fullscreen() == nullptr; }));
  EXPECT_EQ(player->display(), TutorialMediaPlayer::Display::video);
  EXPECT_EQ(player->video()->state(), TutorialVideo::State::playing);

  // A topic of one step: no dots, Finish at once.
  t->topicRow(3)->click();
  EXPECT_EQ(t->stepView(0)->dots(), nullptr);
  EXPECT_EQ(t->nextButton()->text(), "Finish");
  EXPECT_FALSE(t->backButton()->isEnabled());

  // The close button ends it and clears the title bar's mark.
  QPointer<TutorialModal> guard(t);
  t->closeButton()->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !guard || !guard->isVisible(); }));
  EXPECT_EQ(titleBar()->openSheet(), "");
  // Every opening starts at the first topic and step.
  t = openFromHelp();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->topicIndex(), 0);
  EXPECT_EQ(t->stepIndex(), 0);
  t->reject();
}

TEST_F(TutorialSim, AMissingPictureOrVideoShowsPreviewComingSoon) {
  QTemporaryDir empty;
  TutorialMediaPlayer::setAssetsRoot(empty.path());
  launch();
  signIn();
  TutorialModal* t = openFromHelp();
  ASSERT_NE(t, nullptr);
  t->topicRow(1)->click();  // dashboard: a picture, then a video
  TutorialMediaPlayer* picture = t->stepView(0)->player();
  ASSERT_TRUE(testenv::waitUntil([&] { return picture->display() == TutorialMediaPlayer::Display::placeholder; }));
  EXPECT_EQ(picture->placeholderText(), "Preview coming soon");
  ASSERT_TRUE(next(t));
  TutorialMediaPlayer* video = t->stepView(1)->player();
  ASSERT_TRUE(testenv::waitUntil([&] { return video->display() == TutorialMediaPlayer::Display::placeholder; }));
  EXPECT_EQ(video->placeholderText(), "Preview coming soon");
  EXPECT_EQ(video->video(), nullptr);
  // The step's texts and navigation stay usable.
  EXPECT_EQ(t->stepView(1)->title(), "Auto-refresh and manual refresh");
  EXPECT_EQ(t->nextButton()->text(), "Finish");
  t->reject();
}

// Every step of every topic shows its own picture or video in the running program: none falls
// back to "Preview coming soon".
TEST_F(TutorialSim, EveryStepShowsItsPictureOrVideo) {
  launch();
  signIn();
  TutorialModal* t = openFromHelp();
  ASSERT_NE(t, nullptr);
  int shown = 0;
  for (int topic = 0; topic < t->topics().size(); ++topic) {
    t->topicRow(topic)->click();
    ASSERT_EQ(t->topicIndex(), topic);
    const QList<TutorialStep>& steps = t->topics()[topic].steps;
    for (int step = 0; step < steps.size(); ++step) {
      if (step > 0) ASSERT_TRUE(next(t)) << t->topics()[topic].id << " step " << step + 1;
      TutorialMediaPlayer* player = t->stepView(step)->player();
      const auto want = steps[step].media == TutorialMedia::video ? TutorialMediaPlayer::Display::video
                                                                   : TutorialMediaPlayer::Display::image;
      EXPECT_TRUE(testenv::waitUntil([&] { return player->display() == want; }, std::chrono::seconds(10)))
          << steps[step].asset << " shows " << int(player->display()) << " " << player->placeholderText();
      shown += player->display() == want;
    }
  }
  EXPECT_EQ(shown, 20);
  t->reject();
}

// At the window's smallest size (920 x 660), in every language, each step's whole title and
// paragraph show without scrolling: the media leaves the text the height it needs.
TEST_F(TutorialSim, EveryStepsTextFitsItsPageAtTheSmallestWindowInEveryLanguage) {
  window.resize(920, 660);
  launch();
  signIn();
  std::vector<std::string> hidden;
  for (const char* code : {"de", "en", "es", "fr", "ja", "pt", "zh"}) {
    app->services().language->setLocale(AppLocale::language(QString::fromLatin1(code)));
    TutorialModal* t = openFromHelp();
    ASSERT_NE(t, nullptr) << code;
    for (int topic = 0; topic < t->topics().size(); ++topic) {
      t->topicRow(topic)->click();
      ASSERT_EQ(t->topicIndex(), topic);
      for (int step = 0; step < t->topics()[topic].steps.size(); ++step) {
        if (step > 0) ASSERT_TRUE(next(t)) << code << " " << t->topics()[topic].id << " step " << step + 1;
        TutorialStepView* view = t->stepView(step);
        QScrollArea* scroll = view->scrollArea();
        QApplication::processEvents();
        auto* body = view->findChild<QLabel*>(QStringLiteral("tutorialStepBody"));
        auto* title = view->findChild<QLabel*>(QStringLiteral("tutorialStepTitle"));
        ASSERT_TRUE(body && title);
        const std::string where = std::string(code) + " " + t->topics()[topic].id.toStdString() + " step " +
                                  std::to_string(step + 1);
        // The paragraph ends inside the visible area, and nothing is left to scroll to.
        const QRect shown = QRect(body->mapTo(scroll->viewport(), QPoint(0, 0)), body->size());
        EXPECT_LE(shown.bottom(), scroll->viewport()->rect().bottom()) << where;
        EXPECT_GE(body->height(), body->heightForWidth(body->width())) << where;
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << where;
        // The media keeps its 16:9 shape and at least a thumbnail's size; only beside the longest
        // texts does it step aside. The first step's picture always shows.
        TutorialMediaPlayer* player = view->player();
        ASSERT_NE(player, nullptr) << where;
        if (topic == 0 && step == 0) EXPECT_TRUE(player->isVisible()) << where;
        if (player->isVisible()) {
          EXPECT_NEAR(player->width() * 9.0 / 16.0, player->height(), 1.0) << where;
          EXPECT_GE(player->height(), TutorialStepView::kSmallestMediaHeight) << where;
          EXPECT_LE(player->geometry().bottom(), title->geometry().top()) << where;
        } else {
          hidden.push_back(where);
        }
      }
    }
    t->reject();
    ASSERT_TRUE(testenv::waitUntil([&] { return tutorial() == nullptr; })) << code;
  }
  // Media that stepped aside: at most the long credentials step, never most of the catalogue.
  for (const std::string& where : hidden) EXPECT_NE(where.find("getting-started step 2"), std::string::npos) << where;
}

// The files behind the catalogue as committed: each step's picture (a PNG the script shrank to
// 720 px wide) or video (an MP4) exists under the topic's folder.
TEST(TutorialAssets, EveryStepOfTheCatalogueHasItsFile) {
  TutorialMediaPlayer::setAssetsRoot(testenv::sourceDir() + "/tesmo_desktop/assets");
  for (const TutorialTopic& topic : tutorialCatalog()) {
    for (const TutorialStep& step : topic.steps) {
      SCOPED_TRACE(step.asset.toStdString());
      EXPECT_TRUE(step.asset.startsWith("assets/tutorials/" + topic.id + "/"));
      const QString file = TutorialMediaPlayer::assetFile(step.asset);
      ASSERT_TRUE(QFileInfo(file).isFile());
      if (step.media == TutorialMedia::image) {
        EXPECT_TRUE(file.endsWith(".png"));
        const QImage picture(file);
        EXPECT_EQ(picture.width(), 720);
        EXPECT_GT(picture.height(), 300);
      } else {
        ASSERT_EQ(step.media, TutorialMedia::video);
        EXPECT_TRUE(file.endsWith(".mp4"));
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.read(8).mid(4), "ftyp");  // an MP4 starts with its file-type box
        EXPECT_GT(in.size(), 4000);
      }
    }
  }
  TutorialMediaPlayer::setAssetsRoot({});
}

// The working copy of a video: kept while its length equals the shipped file's, written again
// otherwise; a file that is no video ends in the placeholder.
TEST(TutorialWorkingCopy, IsReusedAtTheSameLengthAndReplacedAtAnother) {
  QTemporaryDir assets;
  ASSERT_TRUE(QDir(assets.path()).mkpath("tutorials/demo"));
  QFile shipped(assets.filePath("tutorials/demo/01-clip.mp4"));
  ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
  shipped.write("not a video at all");
  shipped.close();
  TutorialMediaPlayer::setAssetsRoot(assets.path());
  const QString copy = TutorialMediaPlayer::workingFolder() + "/tesmo-tutorial-01-clip.mp4";
  auto play = [&](const QByteArray& before) {
    QFile f(copy);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
    f.close();
    QWidget host;
    auto* player = new TutorialMediaPlayer("assets/tutorials/demo/01-clip.mp4", TutorialMedia::video, &host);
    host.resize(320, 180);
    host.show();
    EXPECT_TRUE(testenv::waitUntil([&] { return player->display() == TutorialMediaPlayer::Display::placeholder; },
                                   std::chrono::seconds(10)));
    EXPECT_EQ(player->workingFile(), copy);
    QFile after(copy);
    EXPECT_TRUE(after.open(QIODevice::ReadOnly));
    return after.readAll();
  };
  EXPECT_EQ(play("same length, kept!"), "same length, kept!");
  EXPECT_EQ(play("short"), "not a video at all");
  TutorialMediaPlayer::setAssetsRoot({});
}

}  // namespace
