/*
 * Lets the cashier type connection settings, try them and keep them. Test and OK both go through
 * CheckAndConnect, which leaves ConTest open on success, so each of them closes it afterwards. OK
 * tests again, writes DB.ini and only then hands the settings to the data module, so a failed
 * connection or write leaves the module unchanged. ConTest is opened and closed through
 * onServerThread, since it has a call thread of its own.
 */
#include "untConServer.h"

#include "ui_untConServer.h"

#include "IniFile.h"
#include "StationConfig.h"
#include "ServerCalls.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QApplication>
#include <QGuiApplication>

TfrmConServer::TfrmConServer(TMainDM& owner, QWidget* parent)
    : TfrmBase(parent), m_ui(std::make_unique<Ui::TfrmConServer>()), m_owner(owner)
{
    m_ui->setupUi(this);
    ConTest.setCallThread(&m_testThread);
    // Only OK after a good test and the exit button end this dialog.
    setCloseBox(false);
    setEscCloses(false);
    connect(m_ui->btnTest, &QPushButton::clicked, this, &TfrmConServer::btnTestClick);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &TfrmConServer::btnOkClick);
    connect(m_ui->btnExit, &QPushButton::clicked, this, &TfrmConServer::btnExitClick);
    connect(m_ui->btnHelp, &QPushButton::clicked, this, &TfrmConServer::btnHelpClick);
}

TfrmConServer::~TfrmConServer() = default;

// Runs through FormFirstShow, once per dialog: filling the fields at each activation would wipe
// what was typed whenever a message box closed.
void TfrmConServer::FormActivate()
{
    m_ui->Label1->setText(QStringLiteral("服务器名："));
    for (QWidget* w : {static_cast<QWidget*>(m_ui->Label1), static_cast<QWidget*>(m_ui->Label2),
                       static_cast<QWidget*>(m_ui->Label3), static_cast<QWidget*>(m_ui->Label4),
                       static_cast<QWidget*>(m_ui->Edt_server), static_cast<QWidget*>(m_ui->Edt_db),
                       static_cast<QWidget*>(m_ui->Edt_user), static_cast<QWidget*>(m_ui->Edt_pw)})
        w->setVisible(true);
    // The defaults, whatever DB.ini holds.
    m_ui->Edt_server->setText(Station().defaultServer);
    m_ui->Edt_db->setText(QStringLiteral("TarnMan"));
    m_ui->Edt_user->setText(QStringLiteral("sa"));
    m_ui->Edt_pw->setFocus();
}

bool TfrmConServer::CheckAndConnect()
{
    const QString server = m_ui->Edt_server->text().trimmed();
    const QString database = m_ui->Edt_db->text().trimmed();
    const QString user = m_ui->Edt_user->text().trimmed();
    // The password is not among the required fields; an empty one needs a Yes below, and any other
    // answer ends the check with no connection tried.
    if (server.isEmpty() || database.isEmpty() || user.isEmpty()) {
        ShowMsg(64924, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        return false;
    }
    const QString password = m_ui->Edt_pw->text().trimmed();
    if (password.isEmpty()
        && ShowMsg(64902, {}, qpos::PromptIcon::Information, qpos::PromptButtons::YesNo, this)
               != qpos::PromptAnswer::Yes)
        return false;

    // Set before the connection is tried, so after a failure it holds the settings that failed;
    // btnOkClick copies it only once CheckAndConnect has returned true.
    ls_ConString = MakeServerSettings(server, database, user, password);
    try {
        qpos::onServerThread(ConTest, [&] {
            ConTest.close();
            ConTest.open(ls_ConString);
        });
    } catch (const qpos::ServerError&) {
        ShowMsg(64925, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        return false;
    }
    return true;
}

void TfrmConServer::btnTestClick()
{
    if (!CheckAndConnect())
        return;
    ShowMsg(64903, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
    qpos::onServerThread(ConTest, [&] { ConTest.close(); });
}

void TfrmConServer::btnOkClick()
{
    if (!CheckAndConnect())
        return;
    qpos::onServerThread(ConTest, [&] { ConTest.close(); });
    // Stored as typed; the start-up trims what it reads.
    try {
        // The order here is server, user, password, database, unlike MakeServerSettings, which
        // takes the database second. The values are positional and all strings, so a swap would
        // still compile.
        WriteDbIni(DbIniPath(AppPath), DbIniValues{m_ui->Edt_server->text(), m_ui->Edt_user->text(),
                                                    m_ui->Edt_pw->text(), m_ui->Edt_db->text()});
    } catch (const qpos::IniError& error) {
        // The dialog stays open and the data module keeps the settings it had.
        ShowMsg(QString::fromStdString(error.what()), qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, this,
                QGuiApplication::applicationDisplayName());
        return;
    }
    m_owner.p_ConnectionString = ls_ConString;
    accept();
}

void TfrmConServer::btnExitClick()
{
    // Set before reject() ends the modal loop, so the flag is already up when the code that opened
    // the dialog runs on.
    IsClosing = true;
    reject();
}

void TfrmConServer::btnHelpClick()
{
    ShowMsg(QStringLiteral("服务器名：请输入您所正确安装的SQL SERVER服务管理器的名称。     \r"
                           "数据库名：请输入您想连接的数据库的名称，比如：TarnMan。      \r"
                           "用  户  名：请输入您在该数据库上用户名称，一般来说是：sa。     \r"
                           "用户密码：请输入该用户的密码，即您安装时用户sa的设置密码。   \r"),
            qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
}
