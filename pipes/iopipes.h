#pragma once

// The editor pipes of the Input (type 1) and Output (type 2) kinds: the port the row starts or
// ends on, and a button that opens the port's name editor. A port edit is written through the
// store editor on a copy of the record, so an Input moves to the source list of its new port and
// the virtual-bus routing is checked again. GUI thread only.

#include "pipes/iopipe.h"

// What Input and Output share; `isInput` picks the direction.
class IOPortPipe : public IOPipe
{
public:
    uint8_t port(const pipe_t &pipe) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // Port (1): a PortValue, else the variant as an unsigned number; a port above 15 or the stored
    // one gives no change, else (1, port). Name (2): no write, an action that opens the port-name
    // editor at port().
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // Port: the port's display name for the pipe's direction (a name the user gave it when the
    // owner's name provider knows one).
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // Port: PortValue. Name: ButtonValue "Edit...".
    QVariant value(const pipe_t &pipe, const IParam *param) const override;

protected:
    explicit IOPortPipe(bool isInput);

private:
    bool m_isInput;
};

// "Source" / "source" and "Name" / "name".
class InputPipe : public IOPortPipe
{
public:
    InputPipe() : IOPortPipe(true) {}
};

// "Destination" / "destination" and "Name" / "name".
class OutputPipe : public IOPortPipe
{
public:
    OutputPipe() : IOPortPipe(false) {}
};
