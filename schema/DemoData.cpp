/*
 * Fills an empty schema with a reproducible demo. It writes an owner, three pharmacy points and
 * the requested number of suppliers with their notes, an order type and printed report templates.
 * It then adds a price list of priceLines lines drawn from fixed name tables, and orders, refusals
 * and invoices built from that price list. All writes go through the caller's transaction, which
 * FillDemoData commits with retaining after each stage. Suppliers are the fixed ten first, then
 * generated ones; price line i belongs to supplier i % n, and the documents rely on that to pick
 * lines of a given supplier. The generator is drawn from in a fixed order, so adding, removing or
 * reordering a draw changes all the data that follows it.
 */
#include "schema/DemoData.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::schema {
namespace {

// A fixed-seed generator of our own: the demo must be the same on every machine.
class Rng {
public:
    // The same seed gives the same sequence on every platform, because only 64-bit unsigned
    // arithmetic with defined wraparound is involved.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t next()
    {
        // A linear congruential step modulo 2^64; wraparound of the unsigned multiply is intended.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Returns the top 31 bits of the state, so every value is below 2^31.
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    // Result is in 0..n-1 by plain modulo; n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    template <class C>
    const auto& pick(const C& c)
    {
        // Index drawn with below(size), so any element of a std::array or similar container can
        // come out.
        return c[below(static_cast<int>(std::size(c)))];
    }

private:
    // Advanced by every next() call, including those made through below() and pick().
    std::uint64_t m_state;
};

// Each product name is one of these joined with one of kForms by a space.
const std::array kSubstances = {
    u"Аспирин",
    u"Парацетамол",
    u"Ибупрофен",
    u"Анальгин",
    u"Но-шпа",
    u"Цитрамон",
    u"Амоксициллин",
    u"Азитромицин",
    u"Ципрофлоксацин",
    u"Лоратадин",
    u"Супрастин",
    u"Цетиризин",
    u"Омепразол",
    u"Панкреатин",
    u"Мезим форте",
    u"Смекта",
    u"Лоперамид",
    u"Активированный уголь",
    u"Валидол",
    u"Корвалол",
    u"Валериана",
    u"Глицин",
    u"Пирацетам",
    u"Эналаприл",
    u"Лизиноприл",
    u"Амлодипин",
    u"Бисопролол",
    u"Метопролол",
    u"Аторвастатин",
    u"Симвастатин",
    u"Метформин",
    u"Глибенкламид",
    u"Левомеколь",
    u"Бепантен",
    u"Пантенол",
    u"Хлоргексидин",
    u"Мирамистин",
    u"Йодинол",
    u"Перекись водорода",
    u"Бриллиантовый зеленый",
    u"Аскорбиновая кислота",
    u"Компливит",
    u"Витамин D3",
    u"Магне B6",
    u"Кальций-Д3 Никомед",
    u"Ферроградумет",
    u"Фолиевая кислота",
    u"Називин",
    u"Ксилометазолин",
    u"Аквамарис",
    u"Тантум верде",
    u"Стрепсилс",
    u"Фарингосепт",
    u"Амбробене",
    u"Лазолван",
    u"АЦЦ",
    u"Бромгексин",
    u"Мукалтин",
    u"Гексорал",
    u"Ингалипт",
    u"Диклофенак",
    u"Вольтарен",
    u"Кеторол",
    u"Нимесил",
    u"Мелоксикам",
    u"Фастум гель",
    u"Троксевазин",
    u"Гепариновая мазь",
    u"Детралекс",
    u"Флуконазол",
    u"Клотримазол",
    u"Ацикловир",
    u"Арбидол",
    u"Ингавирин",
    u"Кагоцел",
    u"Энтерофурил",
    u"Линекс",
    u"Бифиформ",
    u"Регидрон",
    u"Фуросемид",
    u"Верошпирон",
    u"Индапамид",
    u"Каптоприл",
    u"Нитроглицерин",
    u"Ацетилсалициловая кислота кардио",
    u"Тромбо АСС",
    u"Кардиомагнил",
    u"Эргоферон",
    u"Анаферон",
    u"Терафлю",
    u"Колдрекс",
    u"Фервекс",
    u"Ринза",
    u"Пенталгин",
    u"Спазмалгон",
    u"Дротаверин",
    u"Бускопан",
    u"Ранитидин",
    u"Фамотидин",
    u"Алмагель",
    u"Фосфалюгель",
    u"Ренни",
    u"Гастал",
    u"Маалокс",
    u"Дюфалак",
    u"Гутталакс",
    u"Сенаде",
    u"Бисакодил",
    u"Урсосан",
    u"Эссенциале форте",
    u"Карсил",
    u"Гептрал",
    u"Фенибут",
    u"Афобазол",
    u"Новопассит",
    u"Персен",
    u"Донормил",
    u"Мелаксен",
    u"Ноотропил",
    u"Кавинтон",
    u"Мексидол",
    u"Актовегин",
    u"Церебролизин",
    u"Тауфон",
    u"Визин",
    u"Альбуцид",
    u"Левомицетин",
    u"Тобрекс",
    u"Отипакс",
    u"Отинум",
    u"Зодак",
    u"Эриус",
    u"Кларитин",
    u"Тавегил",
    u"Фенистил",
    u"Адвантан",
    u"Акридерм",
    u"Тридерм",
    u"Пимафуцин",
    u"Экзодерил",
    u"Ламизил",
    u"Тербинафин",
    u"Йодомарин",
    u"Эутирокс",
    u"L-тироксин",
};

// Appended to a substance to make the product name, so one substance appears in several forms.
const std::array kForms = {
    u"табл. 500мг №10", u"табл. 500мг №20", u"табл. 100мг №30",  u"табл. п/о 50мг №30", u"табл. шип. №10",
    u"капс. 20мг №14",  u"капс. 250мг №16", u"капс. №30",        u"р-р д/ин. 2мл №10",  u"амп. 5мл №5",
    u"сироп 100мл",     u"сироп 200мл фл.", u"капли 10мл",       u"капли глазн. 5мл",   u"спрей наз. 15мл",
    u"мазь 30г туба",   u"крем 15г",        u"гель 50г",         u"порошок 3г №10",     u"пак. 5г №20",
    u"супп. рект. №10", u"пастилки №24",    u"р-р наруж. 100мл", u"фл. 25мл",           u"табл. жев. №30",
    u"драже №50",
};

// Picked independently of the substance for VENDOR_NAME.
const std::array kMakers = {
    u"Фармстандарт",
    u"Верофарм",
    u"Озон",
    u"Татхимфармпрепараты",
    u"Биохимик",
    u"Валента",
    u"Акрихин",
    u"Гедеон Рихтер",
    u"КРКА",
    u"Тева",
    u"Сандоз",
    u"Байер",
    u"Берлин-Хеми",
    u"Сервье",
    u"Санофи",
    u"Новартис",
    u"Пфайзер",
    u"Полфа",
    u"Здоровье",
    u"Дарница",
    u"Борисовский ЗМП",
    u"Белмедпрепараты",
    u"Лекфарм",
    u"Microlabs",
    u"Dr. Reddy's",
};

// Repeated entries weight the draw: the first country comes out 3 times in 14 and the second 2
// times in 14.
const std::array kCountries = {
    u"Россия",   u"Россия",   u"Россия",  u"Беларусь", u"Беларусь", u"Украина", u"Венгрия",
    u"Словения", u"Германия", u"Франция", u"Польша",   u"Индия",    u"Израиль", u"Швейцария",
};

// The first entry is listed three times, so it goes to about half of the price lines.
const std::array kMeasures = {u"уп.", u"уп.", u"уп.", u"шт.", u"фл.", u"туба"};

// Twelve product types; a type's index plus one is stored as PRODUCT_GROUP_ID, giving group ids
// 1..12, and its name as PRODUCT_TYPE_NAME.
const std::array kTypes = {
    u"Анальгетики", u"Антибиотики",  u"Антигистаминные", u"Гастроэнтерология", u"Кардиология", u"Неврология",
    u"Витамины",    u"Дерматология", u"Офтальмология",   u"Простуда и грипп",  u"Антисептики", u"Эндокринология",
};

// A row of the fixed supplier table, kept as a literal so the table can be constant.
struct Supplier {
    int id;
    const char16_t* name;
    double discount;
    // Written unchanged to PRICE_BG_COLOR; several fixed suppliers hold -1, the value the owner
    // and points also get.
    int bgColor;
};

// Ids 1..10. Generated suppliers continue from 11, so these ten keep their ids however many are
// asked for.
const std::array kSuppliers = {
    Supplier{1, u"ООО «Фармация-Опт»", 5.0, -1},
    Supplier{2, u"СП «БелФармаЛайн»", 3.5, 0xE0F0FF},
    Supplier{3, u"ЗАО «Медтехника и лекарства»", 0.0, -1},
    Supplier{4, u"ООО «Витафарм»", 7.0, 0xE0FFE0},
    Supplier{5, u"ОДО «Аптечный склад №1»", 2.0, -1},
    Supplier{6, u"ООО «Здоровье-Дистрибуция»", 10.0, -1},
    Supplier{7, u"ЧУП «Фармлэнд Опт»", 4.0, 0xFFF0E0},
    Supplier{8, u"ООО «Грин Фарма»", 0.0, -1},
    Supplier{9, u"ИП Лебедев А.В.", 1.5, -1},
    Supplier{10, u"ООО «Медсервис-Трейд»", 6.0, -1},
};

// Turns a UTF-16 literal from the tables into a QString.
QString s(const char16_t* t)
{
    return QString::fromUtf16(t);
}

// The QString-owning form that both the fixed and the generated suppliers are returned in.
struct DemoSupplier {
    int id;
    QString name;
    double discount;
    int bgColor;
};

// A light background from a hue (0..359), as the grid stores colours: red in the low byte.
int lightColour(int hue)
{
    // h falls in [0, 6) for hues 0..359; its integer part selects the sextant below.
    const double h = hue / 60.0;
    // Worked example: hue 90 gives h = 1.5, fmod = 1.5 and x = 0.5, so case 1 sets r = 0.5, g = 1,
    // b = 0.
    const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
    double r = 0, g = 0, b = 0;
    switch (int(h) % 6) {
    case 0:
        r = 1, g = x;
        break;
    case 1:
        r = x, g = 1;
        break;
    case 2:
        g = 1, b = x;
        break;
    case 3:
        g = x, b = 1;
        break;
    case 4:
        r = x, b = 1;
        break;
    default:
        r = 1, b = x;
        break;
    }
    // Mostly white, so the text stays readable over it.
    auto channel = [](double v) { return int(std::lround(255 - (1 - v) * 40)); };
    // Red in bits 0-7, green in 8-15, blue in 16-23. The example packs to 235 | 255 << 8 | 215 <<
    // 16.
    return channel(r) | channel(g) << 8 | channel(b) << 16;
}

// The fixed ten, then as many made-up ones as asked for: every made-up supplier has a name of his
// own, and a discount and colour unlike his neighbours' (discounts repeat after fifty, colours
// after a few dozen).
std::vector<DemoSupplier> demoSuppliers(int count)
{
    static const std::array kRoots = {
        u"Аптекарь", u"Фармавит",  u"Медопт",  u"Здравница", u"Целитель",  u"Асклепий", u"Гиппократ",
        u"Панацея",  u"Фитофарм",  u"Биотек",  u"Северфарм", u"Южфарм",    u"Медлайн",  u"Фармкомплект",
        u"Лекарь",   u"Медимпорт", u"Витамед", u"Санафарм",  u"Аптекснаб", u"Фармакон",
    };
    static const std::array kLegalForms = {u"ООО", u"ОДО", u"ЗАО", u"ЧУП", u"ОАО"};
    static const std::array kTails = {u"Опт", u"Трейд", u"Дистрибуция", u"Снаб", u"Сервис"};
    std::vector<DemoSupplier> out;
    // A count of ten or fewer returns a prefix of the fixed table without generating any supplier.
    for (const Supplier& sup : kSuppliers) {
        if (int(out.size()) == count)
            return out;
        out.push_back({sup.id, s(sup.name), sup.discount, sup.bgColor});
    }
    // k counts generated suppliers only; out.size() is already 10 when this loop starts.
    for (int k = 0; int(out.size()) < count; ++k) {
        const int root = k % int(kRoots.size());
        // round grows by one after each pass through all twenty roots.
        const int round = k / int(kRoots.size());
        // The legal form shifts with round. The tail is round % 5, and from round 5 on a number
        // round / 5 + 1 is added, so (tail, number) identifies the round and no two generated
        // names match. Example: k = 105 has root 5 and round 5; it gets kTails[0] and the suffix "
        // 2", unlike k = 5 with the same root and tail and no suffix.
        const QString name =
            s(kLegalForms[(k + round) % kLegalForms.size()]) + QStringLiteral(" «") + s(kRoots[root]) + u'-' +
            s(kTails[round % kTails.size()]) +
            (round >= int(kTails.size()) ? QStringLiteral(" %1").arg(round / kTails.size() + 1) : QString()) +
            QStringLiteral("»");
        // Quarter percents the fixed ten never use, from 0.25 to 24.75.
        const double discount = 0.25 + 0.5 * ((k * 37) % 50);
        // Id 11 + k. Hues step by 47 degrees: k = 1 gives 47, and k = 8 gives 376 % 360 = 16.
        out.push_back({int(kSuppliers.size()) + 1 + k, name, discount, lightColour((k * 47) % 360)});
    }
    return out;
}

// Binds every key of the map, then executes. Parameters not in the map keep whatever was bound
// before.
void exec(db::Query& q, const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        q.setParam(it.key(), it.value());
    q.exec();
}

// Reads the template from the ":/demo_reports/" resource and replaces each "{KEY}" with its value;
// for example "{HEAD}" becomes "qHead." for the first report. A missing resource throws
// std::runtime_error.
QByteArray demoTemplate(const QString& file, const QList<std::pair<QString, QString>>& values = {})
{
    QFile f(QStringLiteral(":/demo_reports/") + file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("demo report template missing: " + file.toStdString());
    QString text = QString::fromUtf8(f.readAll());
    for (const auto& [key, value] : values)
        text.replace(QLatin1Char('{') + key + QLatin1Char('}'), value);
    return text.toUtf8();
}

// Printed forms of the demo, linked to the windows they print from by class name.
void addDemoReports(db::Database& database, db::Transaction& tr)
{
    // Goes into the first report's {QUERY} placeholder. The second report, for the detail window,
    // gets an empty QUERY and reads that window's datasets directly.
    const QString orderHeadQuery = QStringLiteral(
        "<query name=\"qHead\" master=\"fmProviderZakazHead.qDetail\">select pzh.*, pp.partner_name as "
        "provider_partner_name, fp.partner_name as from_partner_name, (select pzt.provider_zakaz_type_name from "
        "t_provider_zakaz_type pzt where pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as "
        "provider_zakaz_type_name from t_provider_zakaz_head pzh join t_partner pp on pp.partner_id = "
        "pzh.provider_partner_id join t_partner fp on fp.partner_id = pzh.from_partner_id where "
        "pzh.provider_zakaz_head_id = :PROVIDER_ZAKAZ_HEAD_ID</query>");
    // One entry per report: its T_REPORT values, the template bytes, and the form classes that get
    // a T_REPORT_LINK row each.
    const struct {
        QString name;
        int copies;
        int printDefault;
        QByteArray blob;
        QStringList classes;
    } reports[] = {
        {s(u"Заявка поставщику"),
         1,
         1,
         demoTemplate(QStringLiteral("order.xml"),
                      {{QStringLiteral("QUERY"), orderHeadQuery},
                       {QStringLiteral("HEAD"), QStringLiteral("qHead.")},
                       {QStringLiteral("LINESET"), QStringLiteral("fmProviderZakazHead.qDetail")},
                       {QStringLiteral("LINES"), QStringLiteral("fmProviderZakazHead.qDetail.")}}),
         {QStringLiteral("TfmProviderZakazHead")}},
        {s(u"Заявка поставщику (окно заявки)"),
         1,
         1,
         demoTemplate(QStringLiteral("order.xml"),
                      {{QStringLiteral("QUERY"), QString()},
                       {QStringLiteral("HEAD"), QStringLiteral("fmProviderZakazDetail.qProviderZakazHead.")},
                       {QStringLiteral("LINESET"), QStringLiteral("fmProviderZakazDetail.qDataSet")},
                       {QStringLiteral("LINES"), QStringLiteral("fmProviderZakazDetail.qDataSet.")}}),
         {QStringLiteral("TfmProviderZakazDetail")}},
        {s(u"Приходная накладная"),
         1,
         1,
         demoTemplate(QStringLiteral("invoice.xml")),
         {QStringLiteral("TfmIncomeHead")}},
        {s(u"Выписка из прайс-листа"),
         1,
         0,
         demoTemplate(QStringLiteral("price-extract.xml")),
         {QStringLiteral("TfmPriceDetail")}},
        {s(u"Отказ поставщика"), 1, 1, demoTemplate(QStringLiteral("refusals.xml")), {QStringLiteral("TfmOtkazHead")}},
    };
    db::Query report(database, tr);
    report.setSql(QStringLiteral(
        "insert into T_REPORT (REPORT_ID, REPORT_NAME, REPORT_COPIES, REPORT_PRINT_DEFAULT, REPORT_BLOB, "
        "APPLICATION_ID) values (:ID, :NAME, :COPIES, :DEF, :BLOB, 0)"));
    db::Query link(database, tr);
    link.setSql(QStringLiteral("insert into T_REPORT_LINK (REPORT_LINK_ID, REPORT_ID, FORM_CLASS_NAME) values "
                               "(gen_id(GE_REPORT_LINK_ID, 1), :ID, :CLS)"));
    // The report id is taken from GE_REPORT_ID before the insert, so the same id can be bound into
    // the report row and into each of its links.
    for (const auto& r : reports) {
        const QVariant id =
            db::SelectValue(database, tr, QStringLiteral("select gen_id(GE_REPORT_ID, 1) from RDB$DATABASE"));
        exec(report, {{QStringLiteral("ID"), id},
                      {QStringLiteral("NAME"), r.name},
                      {QStringLiteral("COPIES"), r.copies},
                      {QStringLiteral("DEF"), r.printDefault},
                      {QStringLiteral("BLOB"), r.blob}});
        for (const QString& c : r.classes)
            exec(link, {{QStringLiteral("ID"), id}, {QStringLiteral("CLS"), c}});
    }
}

} // namespace

void FillDemoData(db::Database& database, db::Transaction& tr, int priceLines,
                  const std::function<void(int, int)>& progress, int supplierCount)
{
    // Checked before anything is written, so an out-of-range count leaves the database untouched.
    if (supplierCount < 1 || supplierCount > kMaxDemoSuppliers)
        throw std::invalid_argument("the demo takes 1 to " + std::to_string(kMaxDemoSuppliers) + " suppliers");
    const std::vector<DemoSupplier> suppliers = demoSuppliers(supplierCount);
    // Fixed seed: two runs give the same rows. Only the dates differ, since they are relative to
    // the current date.
    Rng rng(20261212);
    tr.ensureStarted();
    const QDate today = QDate::currentDate();

    db::Query partner(database, tr);
    partner.setSql(QStringLiteral(
        "insert into T_PARTNER (PARTNER_ID, PARTNER_NAME, PARTNER_ADDRESS, PARTNER_PHONE, PRICE_SHOW_FLAG, "
        "PRICE_BG_COLOR, BIT_FLAG, REGION_ID, PARTNER_EMAIL, OWNER_ID, PARTNER_SKIDKA, PROVIDER_FLAG, "
        "GET_INCOME_FLAG, GET_PRICE_FLAG, DICT_ID) values (:PARTNER_ID, :PARTNER_NAME, :PARTNER_ADDRESS, "
        ":PARTNER_PHONE, :PRICE_SHOW_FLAG, :PRICE_BG_COLOR, :BIT_FLAG, 0, :PARTNER_EMAIL, :OWNER_ID, "
        ":PARTNER_SKIDKA, :PROVIDER_FLAG, :GET_INCOME_FLAG, :GET_PRICE_FLAG, :DICT_ID)"));
    // Prepared once and executed for every partner through addPartner.
    partner.prepare();
    auto addPartner = [&](int id, const QString& name, const QString& address, const QString& phone,
                          const QString& email, int owner, double discount, int bg, int bit, int dict, int provider) {
        // Cleared first so that no binding from the previous partner carries over.
        partner.clearParams();
        exec(partner, {{QStringLiteral("PARTNER_ID"), id},
                       {QStringLiteral("PARTNER_NAME"), name},
                       {QStringLiteral("PARTNER_ADDRESS"), address},
                       {QStringLiteral("PARTNER_PHONE"), phone},
                       {QStringLiteral("PARTNER_EMAIL"), email},
                       {QStringLiteral("PRICE_SHOW_FLAG"), 1},
                       {QStringLiteral("PRICE_BG_COLOR"), bg},
                       {QStringLiteral("BIT_FLAG"), bit},
                       {QStringLiteral("OWNER_ID"), owner},
                       {QStringLiteral("PARTNER_SKIDKA"), discount},
                       {QStringLiteral("PROVIDER_FLAG"), provider},
                       {QStringLiteral("GET_INCOME_FLAG"), provider ? 0 : 1},
                       {QStringLiteral("GET_PRICE_FLAG"), provider},
                       {QStringLiteral("DICT_ID"), dict ? QVariant(dict) : QVariant()}});
    };

    // The owner row, owned by itself, with dict 1; it is the only partner written with a DICT_ID.
    addPartner(kDemoOwnerCode, s(u"ООО «Зелёная аптека»"), s(u"г. Минск, ул. Сурганова, 12"),
               QStringLiteral("+375 17 200-10-10"), QStringLiteral("office@zelapteka.example"), kDemoOwnerCode, 0, -1,
               0, 1, 0);
    // Point 1001 is the only one with BIT_FLAG 1. It is also the OWNER_ID of every order and the
    // point most documents are made for.
    addPartner(1001, s(u"Аптека №1 «Центральная»"), s(u"г. Минск, пр. Независимости, 40"),
               QStringLiteral("+375 17 200-11-01"), QStringLiteral("apteka1@zelapteka.example"), kDemoOwnerCode, 0, -1,
               1, 0, 0);
    addPartner(1002, s(u"Аптека №2 «На Немиге»"), s(u"г. Минск, ул. Немига, 5"), QStringLiteral("+375 17 200-11-02"),
               QStringLiteral("apteka2@zelapteka.example"), kDemoOwnerCode, 0, -1, 0, 0, 0);
    addPartner(1003, s(u"Аптека №3 «Уручье»"), s(u"г. Минск, ул. Уручская, 21"), QStringLiteral("+375 17 200-11-03"),
               QStringLiteral("apteka3@zelapteka.example"), kDemoOwnerCode, 0, -1, 0, 0, 0);
    // Suppliers have OWNER_ID 0 and PROVIDER_FLAG 1, which gives GET_PRICE_FLAG 1 and
    // GET_INCOME_FLAG 0. The phone pads the id to two digits: id 7 gives "+375 17 300-00-07".
    for (const DemoSupplier& sup : suppliers)
        addPartner(sup.id, sup.name, s(u"г. Минск, ул. Складская, ") + QString::number(sup.id * 3),
                   QStringLiteral("+375 17 300-00-%1").arg(sup.id, 2, 10, QLatin1Char('0')),
                   QStringLiteral("orders%1@supplier.example").arg(sup.id), 0, sup.discount, sup.bgColor, 0, 0, 1);
    // The notes the exchange brings with a supplier ("Дополнительно" of the supplier card).
    for (const DemoSupplier& sup : suppliers) {
        // Example for id 5: orders until 13:00 (12 + 5 % 4), minimum 150 (50 * (1 + 5 % 3)), phone
        // ending "-05".
        const QString notes = s(u"Заказы до %1:00 — доставка назавтра.\n"
                                u"Минимальная сумма заказа: %2 руб.\nОтдел продаж: +375 17 300-10-%3")
                                  .arg(12 + sup.id % 4)
                                  .arg(50 * (1 + sup.id % 3))
                                  .arg(sup.id, 2, 10, QLatin1Char('0'));
        // Each blob row takes the supplier's id as its BLOB_ID, and the partner row is then
        // pointed at it with the same number.
        db::ExecSQLText(
            database, tr,
            QStringLiteral("insert into T_BLOB (BLOB_ID, BLOB_DATA) values (%1, '%2')").arg(sup.id).arg(notes));
        db::ExecSQLText(database, tr,
                        QStringLiteral("update T_PARTNER set BLOB_ID = %1 where PARTNER_ID = %1").arg(sup.id));
    }

    db::ExecSQLText(database, tr,
                    QStringLiteral("insert into T_PROVIDER_ZAKAZ_TYPE (PROVIDER_ZAKAZ_TYPE_ID, "
                                   "PROVIDER_ZAKAZ_TYPE_NAME) values (1, '") +
                        s(u"Срочная") + QStringLiteral("')"));
    // The generator is set to the id inserted by hand just above.
    db::ExecSQLText(database, tr, QStringLiteral("set generator GE_PROVIDER_ZAKAZ_TYPE_ID to 1"));
    // Stores the owner code under the PROVIDER_ID parameter through the database procedure.
    db::ExecSQLText(database, tr,
                    QStringLiteral("execute procedure PR_PARAM_WRITE('PROVIDER_ID', '%1')").arg(kDemoOwnerCode));
    addDemoReports(database, tr);
    // Commits partners, notes and reports while keeping the transaction open for the price list.
    tr.commitRetaining();

    db::Query price(database, tr);
    price.setSql(QStringLiteral(
        "insert into T_PRICE (PRICE_DATE, PARTNER_ID, PRODUCT_CODE, PRODUCT_NAME, VENDOR_NAME, COUNTRY_NAME, "
        "MEASURE_NAME, PRODUCT_PRICE, PRODUCT_COUNT, PRODUCT_NDS_SIZE, PRODUCT_DATE_OLD, PRODUCT_GROUP_ID, "
        "BIT_FLAG, PRODUCT_COUNT_WAY, SKLAD_STATE_ID, PRODUCT_TYPE_NAME, IN_PACK, IS_LIFE, REESTR_PRICE) values "
        "(:PRICE_DATE, :PARTNER_ID, :PRODUCT_CODE, :PRODUCT_NAME, :VENDOR_NAME, :COUNTRY_NAME, :MEASURE_NAME, "
        ":PRODUCT_PRICE, :PRODUCT_COUNT, :PRODUCT_NDS_SIZE, :PRODUCT_DATE_OLD, :PRODUCT_GROUP_ID, :BIT_FLAG, "
        ":PRODUCT_COUNT_WAY, :SKLAD_STATE_ID, :PRODUCT_TYPE_NAME, :IN_PACK, :IS_LIFE, :REESTR_PRICE)"));
    price.prepare();
    // Progress is reported about a hundred times. Example: 25000 lines report every 250 lines; 100
    // or fewer report after every line.
    const int step = priceLines > 100 ? priceLines / 100 : 1;
    for (int i = 0; i < priceLines; ++i) {
        // Round robin over the suppliers; the document code below depends on this assignment.
        const DemoSupplier& sup = suppliers[i % suppliers.size()];
        const int typeIndex = rng.below(static_cast<int>(kTypes.size()));
        const QString name = s(rng.pick(kSubstances)) + u' ' + s(rng.pick(kForms));
        // Ranges from 0.35 up to 0.35 + 249.99 * 3. Example: draws 1234 and 2 give 0.35 + 12.34 *
        // 3 = 37.37.
        const double base = 0.35 + rng.below(25000) / 100.0 * (1 + rng.below(3));
        // About one line in forty gets one of two non-zero BIT_FLAG values; all other lines get 0.
        const int colour = rng.below(40) == 0 ? (rng.below(2) ? 0x0000FF : 0x00C0FF) : 0;
        // The price date is today or up to four days earlier.
        price.setParam(QStringLiteral("PRICE_DATE"), today.addDays(-rng.below(5)));
        price.setParam(QStringLiteral("PARTNER_ID"), sup.id);
        price.setParam(QStringLiteral("PRODUCT_CODE"), QStringLiteral("%1-%2").arg(sup.id).arg(100000 + i));
        price.setParam(QStringLiteral("PRODUCT_NAME"), name);
        price.setParam(QStringLiteral("VENDOR_NAME"), s(rng.pick(kMakers)));
        price.setParam(QStringLiteral("COUNTRY_NAME"), s(rng.pick(kCountries)));
        price.setParam(QStringLiteral("MEASURE_NAME"), s(rng.pick(kMeasures)));
        // Rounded to whole cents; the unrounded base is still used for REESTR_PRICE below.
        price.setParam(QStringLiteral("PRODUCT_PRICE"), double(qRound64(base * 100)) / 100.0);
        price.setParam(QStringLiteral("PRODUCT_COUNT"), double(rng.below(500)));
        // One line in four carries 20 and the rest 10; the invoices compute their VAT from this
        // value.
        price.setParam(QStringLiteral("PRODUCT_NDS_SIZE"), rng.below(4) == 0 ? 20.0 : 10.0);
        // Expiry is 6 to 41 months ahead, stored as dd.MM.yyyy text.
        price.setParam(QStringLiteral("PRODUCT_DATE_OLD"),
                       today.addMonths(6 + rng.below(36)).toString(QStringLiteral("dd.MM.yyyy")));
        price.setParam(QStringLiteral("PRODUCT_GROUP_ID"), typeIndex + 1);
        price.setParam(QStringLiteral("BIT_FLAG"), colour);
        // A fifth of the lines get a quantity on the way and the rest NULL. The second draw
        // happens only in the first case.
        price.setParam(QStringLiteral("PRODUCT_COUNT_WAY"),
                       rng.below(5) == 0 ? QVariant(double(rng.below(100))) : QVariant());
        price.setParam(QStringLiteral("SKLAD_STATE_ID"), rng.below(3));
        price.setParam(QStringLiteral("PRODUCT_TYPE_NAME"), s(kTypes[typeIndex]));
        // The pack size is one of "1", "11", "21" or "31".
        price.setParam(QStringLiteral("IN_PACK"), QString::number(1 + rng.below(4) * 10));
        price.setParam(QStringLiteral("IS_LIFE"), rng.below(6) == 0 ? 1.0 : 0.0);
        // When present, it is the unrounded base multiplied by 1.2.
        price.setParam(QStringLiteral("REESTR_PRICE"), rng.below(6) == 0 ? QVariant(base * 1.2) : QVariant());
        price.exec();
        if (progress && (i + 1) % step == 0)
            progress(i + 1, priceLines);
    }
    tr.commitRetaining();
    // With no price lines there is nothing for orders, refusals or invoices to refer to.
    if (priceLines == 0)
        return;

    // Orders: current ones for two points, and one already sent.
    db::Query order(database, tr);
    order.setSql(QStringLiteral("execute procedure PR_PROVIDER_ZAKAZ_INSERT(:PRICE_ID, :PRODUCT_PRICE, "
                                ":PROVIDER_ZAKAZ_COUNT, :PROVIDER_ZAKAZ_TYPE_ID, :OWNER_ID, :FROM_PARTNER_ID)"));
    order.prepare();
    db::Query line(database, tr);
    line.setSql(QStringLiteral("select PRICE_ID, PRODUCT_PRICE from T_PRICE where PRICE_ID = :ID"));
    line.prepare();
    // Random price ids are drawn from 1..maxId.
    const int maxId = priceLines;
    // Line i is the supplier i % n's, under id i + 1: documents take lines of their own supplier.
    const int n = int(suppliers.size());
    // Looks up the line's current price and orders at that price. An id with no price row is
    // skipped without an error.
    auto orderLine = [&](int priceId, double count, int type, int point) {
        line.setParam(QStringLiteral("ID"), priceId);
        line.open();
        const QVariant p = line.eof() ? QVariant() : line.value(1);
        line.close();
        if (!p.isValid())
            return;
        exec(order, {{QStringLiteral("PRICE_ID"), priceId},
                     {QStringLiteral("PRODUCT_PRICE"), p},
                     {QStringLiteral("PROVIDER_ZAKAZ_COUNT"), count},
                     {QStringLiteral("PROVIDER_ZAKAZ_TYPE_ID"), type},
                     {QStringLiteral("OWNER_ID"), 1001},
                     {QStringLiteral("FROM_PARTNER_ID"), point}});
    };
    // Twenty-four lines alternate between points 1001 and 1002. Type 1 goes to k = 0, 5, 10, 15
    // and 20, the other lines get type 0.
    for (int k = 0; k < 24; ++k)
        orderLine(1 + rng.below(maxId), 1 + rng.below(10), k % 5 == 0 ? 1 : 0, 1001 + (k % 2));
    // The lowest order head is marked as sent; in Firebird, subtracting 2 from a timestamp means
    // two days.
    db::ExecSQLText(database, tr,
                    QStringLiteral("update T_PROVIDER_ZAKAZ_HEAD set PROVIDER_ZAKAZ_SEND_DATE = current_timestamp - 2 "
                                   "where PROVIDER_ZAKAZ_HEAD_ID = (select min(PROVIDER_ZAKAZ_HEAD_ID) from "
                                   "T_PROVIDER_ZAKAZ_HEAD)"));
    // Eight more lines for point 1001, added after the sent mark has been set.
    for (int k = 0; k < 8; ++k)
        orderLine(1 + rng.below(maxId), 1 + rng.below(5), 0, 1001);
    tr.commitRetaining();

    // Refusals of the sent order's supplier.
    db::Query otkazHead(database, tr);
    otkazHead.setSql(QStringLiteral(
        "insert into T_OTKAZ_HEAD (OTKAZ_HEAD_ID, OTKAZ_HEAD_NUMBER, OTKAZ_HEAD_DATE, PROVIDER_PARTNER_ID, "
        "FOR_PARTNER_ID, PROVIDER_ZAKAZ_HEAD_ID, OTKAZ_HEAD_COMMENT) values (gen_id(GE_OTKAZ_HEAD_ID, 1), "
        ":NUM, :DT, :PROV, :FOR_ID, :ZAKAZ, :CMT) returning OTKAZ_HEAD_ID"));
    db::Query otkazLine(database, tr);
    otkazLine.setSql(QStringLiteral(
        "insert into T_OTKAZ_DETAIL (OTKAZ_HEAD_ID, PRODUCT_CODE, PRODUCT_NAME, VENDOR_NAME, COUNTRY_NAME, "
        "PRODUCT_PRICE, OTKAZ_COUNT, PROVIDER_ZAKAZ_COUNT) select cast(:HEAD as integer), PRODUCT_CODE, PRODUCT_NAME, "
        "VENDOR_NAME, COUNTRY_NAME, PRODUCT_PRICE, cast(:CNT as double precision), cast(:ORDERED as double precision) "
        "from T_PRICE where PRICE_ID = :PRICE_ID"));
    // Two refusals from suppliers 0 and 1, for points 1001 and 1002, numbered 101 and 102 and
    // dated one and two days back.
    for (int h = 0; h < 2; ++h) {
        const DemoSupplier& sup = suppliers[h % suppliers.size()];
        exec(otkazHead, {{QStringLiteral("NUM"), QStringLiteral("ОТК-%1").arg(101 + h)},
                         {QStringLiteral("DT"), today.addDays(-1 - h)},
                         {QStringLiteral("PROV"), sup.id},
                         {QStringLiteral("FOR_ID"), 1001 + h},
                         {QStringLiteral("ZAKAZ"), QVariant()},
                         {QStringLiteral("CMT"), s(u"Нет на складе")}});
        // The head id comes from the RETURNING clause of the insert.
        const int head = otkazHead.value(0).toInt();
        for (int k = 0; k < 3; ++k)
            exec(otkazLine, {{QStringLiteral("HEAD"), head},
                             {QStringLiteral("CNT"), double(1 + rng.below(5))},
                             {QStringLiteral("ORDERED"), double(5 + rng.below(5))},
                             {QStringLiteral("PRICE_ID"), 1 + h % n + n * rng.below(qMax(1, maxId / n))}});
    }

    // Invoices: three documents with lines copied from the price list.
    db::Query incomeHead(database, tr);
    incomeHead.setSql(QStringLiteral(
        "insert into T_INCOME_HEAD (INCOME_HEAD_ID, INCOME_HEAD_NUMBER, INCOME_HEAD_DATE, INCOME_HEAD_DATE_PAY, "
        "INCOME_HEAD_FACTURA_NUMBER, INCOME_HEAD_FACTURA_DATE, INCOME_HEAD_COMMENT, INCOME_HEAD_DATE_EXCHANGE, "
        "FOR_PARTNER_ID, PROVIDER_PARTNER_ID) values (gen_id(GE_INCOME_HEAD_ID, 1), :NUM, :DT, :PAY, :FNUM, :DT, "
        ":CMT, :DT, :FOR_ID, :PROV) returning INCOME_HEAD_ID"));
    db::Query incomeLine(database, tr);
    incomeLine.setSql(QStringLiteral(
        "insert into T_INCOME_DETAIL (INCOME_DETAIL_ID, INCOME_HEAD_ID, PRODUCT_CODE, PRODUCT_NAME, SCAN_CODE, "
        "VENDOR_NAME, COUNTRY_NAME, MEASURE_NAME, INCOME_COUNT, INCOME_PRICE_NO_NDS, INCOME_PRICE_W_NDS, "
        "INCOME_NDS_SIZE, INCOME_SUM_NO_NDS, INCOME_SUM_NDS, INCOME_SUM_W_NDS, INCOME_PROVIDER_PROCENT, "
        "INCOME_VENDOR_PRICE, INCOME_DATE_OLD, INCOME_SERIA, INCOME_SERTIF_NUMBER, PRODUCT_IN_PACK, "
        "PROVIDER_ZAKAZ_DETAIL_ID) select gen_id(GE_INCOME_DETAIL_ID, 1), cast(:HEAD as integer), PRODUCT_CODE, "
        "PRODUCT_NAME, cast(:SCAN as varchar(50)), VENDOR_NAME, COUNTRY_NAME, MEASURE_NAME, cast(:CNT as double "
        "precision), PRODUCT_PRICE, "
        "round(PRODUCT_PRICE * (1 + PRODUCT_NDS_SIZE / 100), 2), PRODUCT_NDS_SIZE, "
        "round(PRODUCT_PRICE * cast(:CNT as double precision), 2), "
        "round(PRODUCT_PRICE * cast(:CNT as double precision) * PRODUCT_NDS_SIZE / 100, 2), "
        "round(PRODUCT_PRICE * cast(:CNT as double precision), 2) + "
        "round(PRODUCT_PRICE * cast(:CNT as double precision) * PRODUCT_NDS_SIZE / 100, 2), "
        "cast(:PROC as double precision), round(PRODUCT_PRICE * 0.9, 2), cast(:OLD as date), cast(:SERIA as "
        "varchar(100)), "
        "cast(:SERT as varchar(100)), 10, cast(:PROC_INT as integer) from T_PRICE where PRICE_ID = :PRICE_ID"));
    // Three invoices from suppliers 2, 3 and 4 (mod n), for points 1001 to 1003, numbered 5501,
    // 5518 and 5535, with 5, 7 and 9 lines.
    for (int h = 0; h < 3; ++h) {
        const DemoSupplier& sup = suppliers[(2 + h) % suppliers.size()];
        exec(incomeHead, {{QStringLiteral("NUM"), QStringLiteral("ТН-%1").arg(5501 + h * 17)},
                          {QStringLiteral("DT"), today.addDays(-h)},
                          {QStringLiteral("PAY"), today.addDays(30 - h)},
                          {QStringLiteral("FNUM"), QStringLiteral("СФ-%1").arg(8801 + h)},
                          {QStringLiteral("CMT"), h == 0 ? QVariant(s(u"Поставка по заявке")) : QVariant()},
                          {QStringLiteral("FOR_ID"), 1001 + h},
                          {QStringLiteral("PROV"), sup.id}});
        const int head = incomeHead.value(0).toInt();
        for (int k = 0; k < 5 + 2 * h; ++k) {
            // A single draw in 10..24, bound both as a double and as an integer.
            const int proc = 10 + rng.below(15);
            // The amounts are computed in SQL from the price row. Example: price 10.00, VAT 10,
            // count 3 gives 30.00 without VAT, 3.00 of VAT, 33.00 in total and a unit price of
            // 11.00 with VAT.
            exec(incomeLine, {{QStringLiteral("HEAD"), head},
                              {QStringLiteral("SCAN"), QStringLiteral("48100%1").arg(1000000 + rng.below(8999999))},
                              {QStringLiteral("CNT"), double(1 + rng.below(20))},
                              {QStringLiteral("PROC"), double(proc)},
                              {QStringLiteral("PROC_INT"), proc},
                              {QStringLiteral("OLD"), today.addMonths(12 + rng.below(24))},
                              {QStringLiteral("SERIA"),
                               QStringLiteral("%1%2").arg(QChar(u'A' + rng.below(26))).arg(10000 + rng.below(89999))},
                              {QStringLiteral("SERT"), QStringLiteral("BY/112 %1").arg(rng.below(99999))},
                              {QStringLiteral("PRICE_ID"), 1 + (2 + h) % n + n * rng.below(qMax(1, maxId / n))}});
        }
        // The head's three totals become the sums of its detail rows, recomputed after all of its
        // lines are in.
        db::ExecSQLText(
            database, tr,
            QStringLiteral("update T_INCOME_HEAD h set INCOME_HEAD_SUM_NO_NDS = (select sum(INCOME_SUM_NO_NDS) "
                           "from T_INCOME_DETAIL d where d.INCOME_HEAD_ID = h.INCOME_HEAD_ID), "
                           "INCOME_HEAD_SUM_NDS = (select sum(INCOME_SUM_NDS) from T_INCOME_DETAIL d where "
                           "d.INCOME_HEAD_ID = h.INCOME_HEAD_ID), INCOME_HEAD_SUM_W_NDS = (select "
                           "sum(INCOME_SUM_W_NDS) from T_INCOME_DETAIL d where d.INCOME_HEAD_ID = "
                           "h.INCOME_HEAD_ID) where h.INCOME_HEAD_ID = %1")
                .arg(head));
    }
    // The last stage is committed; the transaction stays open for the caller.
    tr.commitRetaining();
}

} // namespace zelvo::schema
