#include "TSetup1.h"

#include "shell/AppConfig.h"
#include "shell/RunState.h"
#include "shell/TMain.h"

#include <QLineEdit>

TSetup1::TSetup1(TMain *main, RunState &state, const AppConfig &)
    : QDialog(main, Qt::Window)
    , m_main(main)
    , m_state(state)
{
    setObjectName(QStringLiteral("Setup1"));
    setWindowTitle(QStringLiteral("設定"));
    resize(683, 285);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    MaskEdit1 = new QLineEdit(this);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setEchoMode(QLineEdit::Password);
    MaskEdit1->setMaxLength(8);
    FormCreate();
}

void TSetup1::FormCreate()
{
    Edit2->setText(m_state.serviceUserId);
    MaskEdit1->setText(m_state.servicePassword);
}
