/*
 * Gathers a phone's raw property values and lays them out as labelled rows in four sections, with
 * constant tables fixing the order. deviceDetails() makes two domain queries and one disk usage
 * query, then hands the results to batteryRows(), storageRows() and addRows(). The rows carry
 * French keys rather than translated labels. deviceFieldLabel() finds such a key in the same
 * tables and returns its text, so the spelling of a key links the two halves.
 */
#include "device_details.h"

#include "l10n/app_localizations.h"
#include "services/device/imobiledevice.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>

namespace lumaret {

namespace {

using LabelText = QString (AppLocalizations::*)() const;

// label is a pointer to a catalogue method, called only when a text is wanted, so the tables stay
// constexpr and serve whichever language is passed in.
struct Field {
    const char *lockdownKey;  // nullptr for the storage figures, which are computed
    const char16_t *labelKey;
    LabelText label;
};

// Rows in display order, per section.
constexpr std::array kBatteryFields = {
    Field{"BatteryCurrentCapacity", u"Niveau", &AppLocalizations::deviceFieldBatteryLevel},
    Field{"BatteryIsCharging", u"En charge", &AppLocalizations::deviceFieldCharging},
    Field{"MaximumCapacityPercent", u"Capacité max", &AppLocalizations::deviceFieldMaxCapacity},
    Field{"CycleCount", u"Cycles de charge", &AppLocalizations::deviceFieldChargeCycles},
    Field{"BatteryHealth", u"État", &AppLocalizations::deviceFieldBatteryHealth},
};
// storageRows() picks these by index 0, 1 and 2, so their order must match the used, free and
// total figures there.
constexpr std::array kStorageFields = {
    Field{nullptr, u"Utilisé", &AppLocalizations::deviceFieldUsed},
    Field{nullptr, u"Libre", &AppLocalizations::deviceFieldFree},
    Field{nullptr, u"Total", &AppLocalizations::deviceFieldTotal},
};
constexpr std::array kHardwareFields = {
    Field{"DeviceName", u"Nom", &AppLocalizations::deviceFieldName},
    Field{"ProductType", u"Modèle", &AppLocalizations::deviceFieldModel},
    Field{"ModelNumber", u"N° de modèle", &AppLocalizations::deviceFieldModelNumber},
    Field{"DeviceColor", u"Couleur", &AppLocalizations::deviceFieldColor},
    Field{"SerialNumber", u"N° de série", &AppLocalizations::deviceFieldSerial},
    Field{"CPUArchitecture", u"Architecture", &AppLocalizations::deviceFieldArchitecture},
    Field{"WiFiAddress", u"Adresse Wi-Fi", &AppLocalizations::deviceFieldWifi},
    Field{"BluetoothAddress", u"Adresse Bluetooth", &AppLocalizations::deviceFieldBluetooth},
};
constexpr std::array kSystemFields = {
    Field{"ProductVersion", u"Version iOS", &AppLocalizations::deviceFieldIosVersion},
    Field{"BuildVersion", u"Build", &AppLocalizations::deviceFieldBuild},
    Field{"PhoneNumber", u"Numéro de téléphone", &AppLocalizations::deviceFieldPhoneNumber},
    Field{"RegionInfo", u"Région", &AppLocalizations::deviceFieldRegion},
    Field{"TimeZone", u"Fuseau horaire", &AppLocalizations::deviceFieldTimeZone},
    Field{"BasebandVersion", u"Baseband", &AppLocalizations::deviceFieldBaseband},
};

QString labelKey(const Field &f)
{
    return QString::fromUtf16(f.labelKey);
}

// The value as the row shows it, or empty to leave the row out. Newer phones report their colour
// as a bare internal number, which tells the user nothing: only names and colour codes are shown.
QString shownValue(const Field &f, const QString &value)
{
    static const QRegularExpression bareNumber(QStringLiteral("^\\s*[0-9]+\\s*$"));
    // qstrcmp compares the characters, not the pointers, and accepts a null key. For the colour
    // row, "1" or " 7 " gives an empty result, while "black" or "#3b3b3c" passes through. Other
    // rows keep bare numbers, such as a cycle count of 312.
    if (qstrcmp(f.lockdownKey, "DeviceColor") == 0 && bareNumber.match(value).hasMatch())
        return {};
    return value;
}

// N is deduced from the table, so the loop bound follows its size. Rows before first are left to
// the caller, and a value that is missing or filtered out by shownValue() adds no row.
template <std::size_t N>
void addRows(DetailRows &rows, const std::array<Field, N> &fields, const LockdownValues &values,
             std::size_t first = 0)
{
    for (std::size_t i = first; i < N; ++i) {
        const QString value = shownValue(fields[i], values.value(QLatin1String(fields[i].lockdownKey)));
        if (!value.isEmpty())
            rows.append({labelKey(fields[i]), value});
    }
}

// The first two rows need their own formatting and are built by hand from indexes 0 and 1 of
// kBatteryFields; addRows() then continues at index 2. Moving entries in that table means changing
// these indexes too.
DetailRows batteryRows(const LockdownValues &battery, const AppLocalizations &texts)
{
    DetailRows rows;
    const QString level = battery.value(QStringLiteral("BatteryCurrentCapacity"));
    if (!level.isEmpty())
        rows.append({labelKey(kBatteryFields[0]), level + QStringLiteral(" %")});
    const QString charging = battery.value(QStringLiteral("BatteryIsCharging"));
    if (!charging.isEmpty()) {
        // "true" in any letter case and "1" mean charging; any other non-empty text reads as no.
        // An empty value never gets here, so an unknown state is not shown as "no".
        const bool yes = charging.toLower() == QLatin1String("true") || charging == QLatin1String("1");
        rows.append({labelKey(kBatteryFields[1]), yes ? texts.deviceYes() : texts.deviceNo()});
    }
    addRows(rows, kBatteryFields, battery, 2);
    return rows;
}

DetailRows storageRows(const std::optional<StorageInfo> &storage, const AppLocalizations &texts)
{
    if (!storage)
        return {};
    // The locale comes from the catalogue, not the system, so the decimal separator agrees with
    // the language of the unit text.
    const QLocale locale(texts.localeName);
    // Decimal gigabytes, 10^9 bytes each. 12,340,000,000 bytes used gives 12.3 with one decimal,
    // and a total of 127,989,493,760 gives 128 with none.
    auto gigabytes = [&](qint64 bytes, int decimals) {
        return texts.fmtGigabytes(locale.toString(double(bytes) / 1e9, 'f', decimals));
    };
    return {{labelKey(kStorageFields[0]), gigabytes(storage->used, 1)},
            {labelKey(kStorageFields[1]), gigabytes(storage->free, 1)},
            {labelKey(kStorageFields[2]), gigabytes(storage->total, 0)}};
}

}  // namespace

DeviceDetailSections deviceDetails(const DeviceQueries &queries, const QString &udid)
{
    const AppLocalizations &texts = queries.locator().texts();
    const LockdownValues all = queries.queryDomain(udid);
    // Battery figures are asked for in their own domain; the hardware and system rows both read
    // from the general query above.
    const LockdownValues battery = queries.queryDomain(udid, QStringLiteral("com.apple.mobile.battery"));
    DeviceDetailSections sections;
    sections.battery = batteryRows(battery, texts);
    sections.storage = storageRows(queries.diskUsage(udid), texts);
    addRows(sections.hardware, kHardwareFields, all);
    addRows(sections.system, kSystemFields, all);
    return sections;
}

QString deviceFieldLabel(const QString &key, const AppLocalizations &texts)
{
    // Generic because each table is an array of a different size. It returns nullopt for no match,
    // which lets the tables be tried in turn; no key appears twice, so their order does not affect
    // the result.
    auto find = [&](const auto &fields) -> std::optional<QString> {
        for (const Field &f : fields)
            if (key == labelKey(f))
                return (texts.*f.label)();
        return std::nullopt;
    };
    if (auto v = find(kBatteryFields))
        return *v;
    if (auto v = find(kStorageFields))
        return *v;
    if (auto v = find(kHardwareFields))
        return *v;
    if (auto v = find(kSystemFields))
        return *v;
    return key;
}

QString deviceFieldLabel(const QString &key)
{
    return deviceFieldLabel(key, l10n::tr());
}

}  // namespace lumaret
