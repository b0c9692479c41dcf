#include "pipes/paramdelegate.h"

#include <QAbstractItemView>

ParamDelegate::ParamDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

ParamDelegate::~ParamDelegate() = default;

void ParamDelegate::setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names)
{
    m_pipeId = pipeId;
    m_document = document;
    m_live = live;
    m_names = names;
}

QAbstractItemView *ParamDelegate::parentView() const
{
    return qobject_cast<QAbstractItemView *>(parent());
}
