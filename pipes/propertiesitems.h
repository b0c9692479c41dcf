#pragma once

// The rows of the properties tree (PipeModel): a header root, one row per parameter of the shown
// pipe's editor class and, under a parameter row, one row per controller mapping that targets it.
// An item owns its children (destroying it destroys them); its parent pointer is not owned. GUI
// thread only.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"
#include "pipes/paramedit.h"

#include <QList>
#include <QVariant>

class IModelPipe;
class IParam;
class IPipeDocument;
class PipeModel;

class IPropertiesItem
{
public:
    enum Kind : int {
        Header = 0,
        Parameter = 1,
        Mapping = 2,
    };

    // What a parameter row answers besides its texts (the model maps its Qt roles onto these).
    enum ItemRole : int {
        DisplayItemRole = 0,      // column 0 the name, column 1 the display value
        ValueItemRole = 1,        // column 0 the name, column 1 the value
        ToolTipItemRole = 2,      // the name's or the value's tool tip
        LiveOnlyItemRole = 3,     // isLiveOnly as an unsigned number
        FlagsItemRole = 4,        // the parameter's flags
        DependenciesItemRole = 5, // the editor pipe's PipeParamDependencies of the parameter
    };

    virtual ~IPropertiesItem() = default;

    virtual void insertChild(int row, IPropertiesItem *child) = 0;
    virtual void prependChild(IPropertiesItem *child) = 0;
    virtual void appendChild(IPropertiesItem *child) = 0;
    // Takes the first occurrence out of the child list without deleting it; false when absent.
    virtual bool removeChild(IPropertiesItem *child) = 0;
    // Deletes every child.
    virtual void clearChildren() = 0;
    // Null when the row is out of range.
    virtual IPropertiesItem *child(int row) const = 0;
    virtual IPropertiesItem *parent() const = 0;
    virtual QVariant data(const PipeModel &model, int column, int itemRole) const = 0;
    virtual ParamEdit setValue(const pipe_t &pipe, const QVariant &value) const = 0;
    virtual int childCount() const = 0;
    // 3 for every item.
    virtual int columnCount() const = 0;
    // The position in the parent's child list; 0 without a parent.
    virtual int row() const = 0;
    virtual int kind() const = 0;
};

class BaseItem : public IPropertiesItem
{
public:
    explicit BaseItem(IPropertiesItem *parent = nullptr) : m_parent(parent) {}
    ~BaseItem() override;
    BaseItem(const BaseItem &) = delete;
    BaseItem &operator=(const BaseItem &) = delete;

    void insertChild(int row, IPropertiesItem *child) override;
    void prependChild(IPropertiesItem *child) override;
    void appendChild(IPropertiesItem *child) override;
    bool removeChild(IPropertiesItem *child) override;
    void clearChildren() override;
    IPropertiesItem *child(int row) const override;
    IPropertiesItem *parent() const override { return m_parent; }
    // The empty edit.
    ParamEdit setValue(const pipe_t &pipe, const QVariant &value) const override;
    int childCount() const override { return int(m_children.size()); }
    int columnCount() const override { return 3; }
    int row() const override;

    void setParent(IPropertiesItem *parent) { m_parent = parent; }

private:
    // Adopts an item whose parent is set (a BaseItem) to this one.
    void adopt(IPropertiesItem *child);

    QList<IPropertiesItem *> m_children;
    IPropertiesItem *m_parent;
};

// The root: the column titles "Name", "Value" and "Map".
class HeaderItem : public BaseItem
{
public:
    using BaseItem::BaseItem;

    QVariant data(const PipeModel &model, int column, int itemRole) const override;
    int kind() const override { return Header; }
};

// One parameter of the shown pipe's editor class. The parameter and the editor pipe are owned by
// the model's editor pipe; `shown` points at the model's shown record.
class ParamItem : public BaseItem
{
public:
    ParamItem(IParam *param, IModelPipe *editorPipe, const pipe_t *shown, IPropertiesItem *parent = nullptr);

    IParam *param() const { return m_param; }
    QVariant data(const PipeModel &model, int column, int itemRole) const override;
    // The parameter's setValue for the record.
    ParamEdit setValue(const pipe_t &pipe, const QVariant &value) const override;
    int kind() const override { return Parameter; }

private:
    IParam *m_param;
    IModelPipe *m_editorPipe;
    const pipe_t *m_shown;
};

// One controller mapping of a parameter row; its texts are the same for every role.
class MappingItem : public BaseItem
{
public:
    MappingItem(const MidiMappings::param_info_t &mapping, IPipeDocument *document, IPropertiesItem *parent = nullptr);

    const MidiMappings::param_info_t &mapping() const { return m_mapping; }
    void setMapping(const MidiMappings::param_info_t &mapping) { m_mapping = mapping; }
    // Column 0 "<port> Ch<channel> <value mode>", column 1 "<source> <key> [<low> ↔ <high>]".
    QVariant data(const PipeModel &model, int column, int itemRole) const override;
    int kind() const override { return Mapping; }

private:
    MidiMappings::param_info_t m_mapping;
    IPipeDocument *m_document;
};
