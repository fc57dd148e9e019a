/*
 * Builds the JSON text that reports a device to the input system and passes it on. Descriptions
 * are plain structs whose Transfer template writes each field under a key through any writer that
 * offers Transfer. HIDInputDeviceDescriptor writes the base keys first, then its own, then the
 * elements array with each element as an object. ReportNewInputDevice turns a descriptor into that
 * text, pairs it with an optional callbacks object in an InputDeviceInfo, and hands it to the
 * non-template overload, whose id it returns.
 */
#pragma once
// The JSON descriptions of devices that the HID back end reports to the managed input
// system: the common identity of every device and, for HID devices, their ids, usages
// and every element with its properties. Keys are written in the order of the Transfer
// functions; the managed side reads them by name.

#include "modules/input/InputDeviceCallbacks.h"
#include "modules/input/InputSystemState.h"
#include "modules/jsonserialize/JSONWriteStandIn.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

// Identity fields shared by every device; any field left unset stays an empty string.
struct InputDeviceDescriptor
{
    core::string interfaceName;
    core::string type;
    core::string product;
    core::string manufacturer;
    core::string serial;
    core::string version;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The interfaceName field is written under the shorter key "interface".
        transfer.Transfer(interfaceName, "interface");
        transfer.Transfer(type, "type");
        transfer.Transfer(product, "product");
        transfer.Transfer(manufacturer, "manufacturer");
        transfer.Transfer(serial, "serial");
        transfer.Transfer(version, "version");
    }
};

// One element of a HID device; its id uses the same 32-bit page-and-usage packing as the back
// end's control ids.
struct HIDInputElementDescriptor
{
    int id = 0;
    core::string name;
    core::string type;
    core::string collectionType;
    int usageID = 0;
    int usagePageID = 0;
    int unit = 0;
    int unitExponent = 0;
    int logicalMin = 0;
    int logicalMax = 0;
    int physicalMin = 0;
    int physicalMax = 0;
    core::string reportType;
    // The report fields are written even though the HID back end leaves them at 0.
    int reportID = 0;
    int reportCount = 0;
    int reportSizeInBits = 0;
    bool hasNullState = false;
    bool hasPreferredState = false;
    bool isArray = false;
    bool isNonLinear = false;
    bool isRelative = false;
    bool isVirtual = false;
    bool isWrapping = false;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
        transfer.Transfer(name, "name");
        transfer.Transfer(type, "type");
        transfer.Transfer(collectionType, "collectionType");
        transfer.Transfer(usageID, "usageID");
        transfer.Transfer(usagePageID, "usagePageID");
        transfer.Transfer(unit, "unit");
        transfer.Transfer(unitExponent, "unitExponent");
        transfer.Transfer(logicalMin, "logicalMin");
        transfer.Transfer(logicalMax, "logicalMax");
        transfer.Transfer(physicalMin, "physicalMin");
        transfer.Transfer(physicalMax, "physicalMax");
        transfer.Transfer(reportType, "reportType");
        transfer.Transfer(reportID, "reportID");
        transfer.Transfer(reportCount, "reportCount");
        transfer.Transfer(reportSizeInBits, "reportSizeInBits");
        transfer.Transfer(hasNullState, "hasNullState");
        transfer.Transfer(hasPreferredState, "hasPreferredState");
        transfer.Transfer(isArray, "isArray");
        transfer.Transfer(isNonLinear, "isNonLinear");
        transfer.Transfer(isRelative, "isRelative");
        transfer.Transfer(isVirtual, "isVirtual");
        transfer.Transfer(isWrapping, "isWrapping");
    }
};

// The device's usage keys share names with the element keys, but they sit at the device object's
// level, so they do not clash.
struct HIDInputDeviceDescriptor : InputDeviceDescriptor
{
    int vendorID = 0;
    int productID = 0;
    int usageID = 0;
    int usagePageID = 0;
    dynamic_array<HIDInputElementDescriptor> elements{kMemInput};

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The base keys come first, so a HID description begins with the same six keys as any
        // other device.
        InputDeviceDescriptor::Transfer(transfer);
        transfer.Transfer(vendorID, "vendorID");
        transfer.Transfer(productID, "productID");
        transfer.Transfer(usageID, "usageID");
        transfer.Transfer(usagePageID, "usagePageID");
        transfer.Transfer(elements, "elements");
    }
};

// The descriptor as one compact JSON object.
template <class Descriptor> core::string InputDeviceDescriptorToString(Descriptor& descriptor)
{
    JSONWrite writer(0, nullptr);
    descriptor.Transfer(writer);
    core::string text(kMemInput);
    writer.OutputToString(text, false);
    return text;
}

// Reports the device described, with its native object (null for none); the new id.
template <class Descriptor> int ReportNewInputDevice(Descriptor& descriptor, InputDeviceCallbacks* callbacks)
{
    InputDeviceInfo info;
    info.description = InputDeviceDescriptorToString(descriptor);
    info.callbacks = callbacks;
    // Hands the finished info to the overload that takes an InputDeviceInfo, and returns the
    // device id it gives.
    return ReportNewInputDevice(info);
}
