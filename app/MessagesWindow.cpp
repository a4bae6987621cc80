// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessagesWindow.h"

#include "Emission.h"
#include "Bulletin.h"
#include "FrenchNumber.h"
#include "OutputLock.h"
#include "Service.h"
#include "StationSettings.h"
#include "TextCheck.h"
#include "WarningText.h"
#include "WindowFont.h"
#include "ui_MessagesWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

using namespace navtex;
using namespace navtex::station;

namespace {

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Utc(std::int64_t t)
{
    return FromStd(FormatTime(t).substr(0, 16)) + QStringLiteral(" UTC");
}

std::u32string Ucs4(const QString& text)
{
    const QList<uint> points = text.toUcs4();
    return std::u32string(points.begin(), points.end());
}

constexpr int REFRESH_MS = 1000;

} // namespace

MessagesWindow::MessagesWindow(std::string path, Clock clock, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::MessagesWindow>())
    , m_clock(std::move(clock))
{
    setFont(WindowFont());
    m_ui->setupUi(this);
    const QStringList headers{QStringLiteral("Priorité"), QStringLiteral("Identité"), QStringLiteral("Texte"),
                              QStringLiteral("Prochaine émission"), QStringLiteral("Dernière émission"),
                              QStringLiteral("Service")};
    m_ui->twMessages->setColumnCount(static_cast<int>(headers.size()));
    m_ui->twMessages->setHorizontalHeaderLabels(headers);
    m_ui->twMessages->horizontalHeader()->setStretchLastSection(true);
    m_ui->twMessages->verticalHeader()->hide();
    SetUpEditor();

    ask = [this](const QString& message, const QStringList& answers, int defaultAnswer) {
        QMessageBox box(QMessageBox::Question, windowTitle(), message, QMessageBox::NoButton, this);
        QList<QPushButton*> buttons;
        for (const QString& answer : answers)
            buttons << box.addButton(answer, QMessageBox::AcceptRole);
        box.setDefaultButton(buttons.value(defaultAnswer));
        box.setEscapeButton(buttons.value(buttons.size() - 1));
        box.exec();
        return static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    };

    connect(m_ui->buMettreEnVigueur, &QPushButton::clicked, this, [this] { buMettreEnVigueurClick(); });
    connect(m_ui->buModifier, &QPushButton::clicked, this, [this] { buModifierClick(); });
    connect(m_ui->buAnnulerMessage, &QPushButton::clicked, this, [this] { buAnnulerMessageClick(); });
    connect(m_ui->buAbandonner, &QPushButton::clicked, this, [this] { buAbandonnerClick(); });
    // A refusal of the text goes once the text changes: it may no longer hold.
    connect(m_ui->teTexte, &QPlainTextEdit::textChanged, this, [this] {
        if (m_fault)
            Say(QString(), false);
        UpdateChecks();
    });

    m_path = path;
    try {
        m_journal = std::make_unique<Journal>(std::move(path), m_clock);
        m_store = std::make_unique<MessageStore>(*m_journal);
    } catch (const JournalError& e) {
        Say(FromStd(e.what()), true);
        m_ui->gbNouveau->setEnabled(false);
    }
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(); });
    m_timer->start(REFRESH_MS);
    refresh();
}

MessagesWindow::~MessagesWindow() = default;

void MessagesWindow::SetUpEditor()
{
    for (Priority p : {Priority::Routine, Priority::Important, Priority::Vital})
        m_ui->cbPriorite->addItem(FromStd(PriorityName(p)), FromStd(PriorityKey(p)));
    m_ui->cbPriorite->setToolTip(QStringLiteral(
        "ROUTINE : au prochain créneau. IMPORTANT : tout de suite si l'émetteur est libre, sinon au prochain "
        "créneau. VITAL : tout de suite, puis au créneau suivant. Tous repartent à chaque créneau tant qu'ils "
        "sont en vigueur."));
    for (const Subject& subject : SUBJECTS)
        m_ui->cbObjet->addItem(
            QStringLiteral("%1 — %2").arg(QString(QLatin1Char(subject.letter)), QString::fromUtf8(subject.name)),
            QString(QLatin1Char(subject.letter)));
    connect(m_ui->cbNumeroChoisi, &QCheckBox::toggled, m_ui->csNumero, &QWidget::setEnabled);
    connect(m_ui->cbJusqua, &QCheckBox::toggled, m_ui->dtJusqua, &QWidget::setEnabled);
    m_ui->dtJusqua->setDateTime(QDateTime::fromSecsSinceEpoch(m_clock() + 24 * 3600, Qt::UTC));
    connect(m_ui->cbService, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        if (m_fault)
            Say(QString(), false);
        refresh();
        UpdateChecks();
    });
    // A version takes its warning's subject and priority.
    connect(m_ui->cbVersionDe, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        if (m_fault)
            Say(QString(), false);
        if (const qlonglong id = m_ui->cbVersionDe->currentData().toLongLong(); id > 0 && m_store)
            if (const auto original = m_store->Find(id)) {
                m_ui->cbPriorite->setCurrentIndex(m_ui->cbPriorite->findData(FromStd(PriorityKey(original->priority))));
                m_ui->cbObjet->setCurrentIndex(
                    m_ui->cbObjet->findData(QString(QLatin1Char(original->identity.subject))));
            }
        UpdateChecks();
    });
    connect(m_ui->cbObjet, &QComboBox::currentIndexChanged, this, [this] { UpdateChecks(); });
}

Frequency MessagesWindow::Service() const
{
    return FrequencyFromCode(m_ui->cbService->currentData().toInt()).value_or(Frequency::F518);
}

void MessagesWindow::selectService(Frequency f)
{
    const int index = m_ui->cbService->findData(FrequencyCode(f));
    if (index >= 0)
        m_ui->cbService->setCurrentIndex(index);
}

void MessagesWindow::selectVersionOf(std::int64_t id)
{
    const int index = m_ui->cbVersionDe->findData(static_cast<qlonglong>(id));
    if (index >= 0)
        m_ui->cbVersionDe->setCurrentIndex(index);
}

QString MessagesWindow::checks() const
{
    return m_ui->laVerifications->text();
}

void MessagesWindow::FillChoices(const std::vector<Message>& shown)
{
    // Filled again only when they change: a list open under the operator's
    // hand stays as it is.
    const auto fill = [](QComboBox* box, const std::vector<std::pair<QString, QVariant>>& items) {
        bool same = box->count() == static_cast<int>(items.size());
        for (int i = 0; same && i < box->count(); ++i)
            same = box->itemText(i) == items[static_cast<std::size_t>(i)].first &&
                   box->itemData(i) == items[static_cast<std::size_t>(i)].second;
        if (same)
            return;
        const QVariant was = box->currentData();
        box->clear();
        for (const auto& [text, value] : items)
            box->addItem(text, value);
        box->setCurrentIndex(std::max(box->findData(was), 0));
    };
    m_filling = true;
    // The station's services, 518 kHz first.
    const std::vector<Frequency> services = StationServices(*m_journal);
    std::vector<std::pair<QString, QVariant>> items;
    for (Frequency f : services)
        items.emplace_back(FromStd(FrequencyName(f) + " (" + FrequencyLanguage(f) + ")"), FrequencyCode(f));
    fill(m_ui->cbService, items);
    const bool several = services.size() > 1;
    m_ui->laService->setVisible(several);
    m_ui->cbService->setVisible(several);
    // The warnings in force on the other services, whose version this may be.
    items = {{QStringLiteral("aucun : un avis à lui seul"), qlonglong{0}}};
    for (const Message& m : shown) {
        if (m.frequency == Service() || m.bulletin)
            continue;
        // One that has its version on this service already is not offered.
        const std::int64_t root = m.versionOf.value_or(m.id);
        if (std::any_of(shown.begin(), shown.end(), [&](const Message& v) {
                return v.frequency == Service() && (v.id == root || v.versionOf == root);
            }))
            continue;
        std::string first = m.text.substr(0, m.text.find('\n'));
        if (first.size() > 40)
            first = first.substr(0, 39) + "…";
        items.emplace_back(FromStd(m.identity.Text() + " sur " + FrequencyName(m.frequency) + " : " + first),
                           static_cast<qlonglong>(m.id));
    }
    fill(m_ui->cbVersionDe, items);
    m_ui->laVersionDe->setVisible(several);
    m_ui->cbVersionDe->setVisible(several);
    m_filling = false;
}

void MessagesWindow::UpdateChecks()
{
    const std::u32string typed = Ucs4(m_ui->teTexte->toPlainText());
    if (Blank(typed) || !m_journal) {
        m_ui->laVerifications->clear();
        return;
    }
    QStringList lines;
    TextCheck check = CheckText(typed, TextRules{true, SIZE_MAX});
    std::string text = check.ascii;
    if (!check.Accepted() && !check.framing) {
        const NavtexForms forms = ToNavtexForms(typed);
        if (!forms.left.empty() || forms.replaced.empty())
            return m_ui->laVerifications->clear();
        QString replaced;
        for (const auto& [from, to] : forms.replaced)
            replaced += (replaced.isEmpty() ? QString() : QStringLiteral(", ")) + FromStd(Printable(from)) + QStringLiteral(" → ") +
                        (to == " " ? QStringLiteral("espace") : FromStd(to));
        lines << QStringLiteral("Caractères sans code NAVTEX, remplacés à la mise en vigueur : ") + replaced +
                     QStringLiteral(".");
        // Its notes are said of the text as it would go.
        text = forms.text;
    } else if (!check.Accepted()) {
        return m_ui->laVerifications->clear();
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    try {
        WarningDraft draft;
        draft.text = text;
        draft.subject = m_ui->cbObjet->currentData().toString().at(0).toLatin1();
        draft.frequency = Service();
        if (const qlonglong original = m_ui->cbVersionDe->currentData().toLongLong(); original > 0 && !m_editing)
            draft.versionOf = original;
        draft.now = m_clock();
        for (const std::string& note : WarningNotes(*m_journal, *m_store, draft))
            lines << FromStd(note);
    } catch (const JournalError&) {
        // The table says what the file cannot give.
    }
    // The list keeps its room: the first notes, and how many more.
    constexpr int MOST_SHOWN = 6;
    if (lines.size() > MOST_SHOWN) {
        const auto more = lines.size() - (MOST_SHOWN - 1);
        lines.resize(MOST_SHOWN - 1);
        lines << QStringLiteral("… et %1 autres remarques (navtex-broadcast check les donne toutes).").arg(more);
    }
    m_ui->laVerifications->setText(lines.join(QLatin1Char('\n')));
}

void MessagesWindow::Say(const QString& text, bool fault)
{
    m_fault = fault;
    m_ui->laEtat->setText(text);
    m_ui->laEtat->setStyleSheet(fault ? QStringLiteral("color: darkred;") : QString());
}

QString MessagesWindow::state() const
{
    return m_ui->laEtat->text();
}

QString MessagesWindow::broadcasterState() const
{
    return m_ui->laDiffuseur->text();
}

int MessagesWindow::rowCount() const
{
    return m_ui->twMessages->rowCount();
}

QString MessagesWindow::cell(int row, int column) const
{
    const QTableWidgetItem* item = m_ui->twMessages->item(row, column);
    return item ? item->text() : QString();
}

void MessagesWindow::refresh()
{
    const std::int64_t now = m_clock();
    m_ui->laHeure->setText(QStringLiteral("Heure UTC : ") + FromStd(FormatTime(now)));
    if (!m_store)
        return;
    std::vector<Message> shown;
    std::string why;
    std::optional<SlotTable> table;
    std::map<std::int64_t, double> next;
    std::string load;
    try {
        shown = m_store->InForceOrToCome(now);
        FillChoices(shown);
        const std::vector<Message> all = m_store->All();
        m_planned.clear();
        // Each service's plan gives its messages' next broadcasts; the
        // service chosen shows its slots and its strip.
        for (Frequency f : StationServices(*m_journal)) {
            std::string whyNot;
            const auto served = StationSlots(*m_journal, &whyNot, f);
            if (f == Service()) {
                table = served;
                why = whyNot;
            }
            if (!served)
                continue;
            PlanInput plan;
            plan.now = static_cast<double>(now);
            plan.table = *served;
            for (const Message& m : all)
                if (m.frequency == f)
                    plan.messages.push_back(m);
            next.merge(NextBroadcasts(plan));
            if (f == Service()) {
                load = SlotLoad(plan);
                m_planned = Forecast(plan, static_cast<double>(now - now % DAY + DAY));
            }
        }
    } catch (const JournalError& e) {
        Say(FromStd(e.what()), true);
        return;
    }
    // The messages go only while a broadcaster runs on the station.
    const std::optional<std::string> broadcaster = BroadcasterLock::Holder(m_path);
    m_ui->laDiffuseur->setText(
        broadcaster ? QStringLiteral("Diffuseur en marche : ") + FromStd(*broadcaster) + QStringLiteral(".")
                    : QStringLiteral("Aucun diffuseur ne tourne sur cette station : rien ne part tant que "
                                     "navtex-broadcast run, ou son service, n'est pas lancé."));
    m_ui->laDiffuseur->setStyleSheet(broadcaster ? QString() : QStringLiteral("color: darkred;"));
    // The latest note of the broadcaster on each message (reporté, à
    // reprendre, attente), shown when newer than its last send.
    std::map<std::int64_t, JournalEvent> latestNote;
    try {
        for (const JournalEvent& e : m_journal->Events())
            if (e.message && !latestNote.count(*e.message))
                latestNote.emplace(*e.message, e);
    } catch (const JournalError&) {
        // The table below says what the file cannot give.
    }
    const QString of = m_ui->cbService->count() > 1 ? QStringLiteral(" de ") + FromStd(FrequencyName(Service()))
                                                    : QString();
    m_ui->laCreneaux->setText(table ? QStringLiteral("Créneaux") + of + QStringLiteral(" : ") + FromStd(table->Text()) +
                                          QStringLiteral(" UTC")
                                    : QStringLiteral("Aucun créneau") + of + QStringLiteral(" : ") + FromStd(why));
    // What the slots cannot carry, as the broadcaster's plan has it.
    m_ui->laCharge->setText(load.empty() ? QString()
                                         : QStringLiteral("Les créneaux ne portent pas tout : ") + FromStd(load) +
                                               QStringLiteral("."));
    m_ui->laCharge->setStyleSheet(QStringLiteral("color: #a05000;"));
    m_ui->laCharge->setVisible(!load.empty());
    std::sort(shown.begin(), shown.end(), [](const Message& a, const Message& b) {
        return std::tuple(a.priority, a.identity.serial, a.id) < std::tuple(b.priority, b.identity.serial, b.id);
    });
    // The selection follows its message through the refresh.
    const int selected = m_ui->twMessages->currentRow();
    const std::int64_t selectedId =
        selected >= 0 && selected < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(selected)] : -1;
    m_rows.clear();
    m_ui->twMessages->setRowCount(static_cast<int>(shown.size()));
    int row = 0;
    for (const Message& m : shown) {
        m_rows.push_back(m.id);
        // A warning's series is said in the service column.
        bool more = false;
        const std::string first = ShownLine(m, &more);
        QString nextText = QStringLiteral("aucune");
        if (table) {
            if (const auto at = next.find(m.id); at != next.end())
                nextText = at->second < static_cast<double>(now) + 1
                               ? (broadcaster ? QStringLiteral("tout de suite")
                                              : QStringLiteral("dès qu'un diffuseur tournera"))
                               : Utc(static_cast<std::int64_t>(std::floor(at->second)));
        } else {
            nextText = QStringLiteral("aucune : pas de créneaux");
        }
        QString last = QStringLiteral("aucune");
        std::int64_t lastAt = 0;
        if (const auto sent = m_store->LastSend(m.id)) {
            last = Utc(sent->startedAt) + QStringLiteral(", ") + FromStd(sent->OutcomeText());
            if (!sent->offAir.empty())
                last += QStringLiteral(", ") + FromStd(sent->offAir);
            lastAt = sent->startedAt;
        }
        if (const auto note = latestNote.find(m.id); note != latestNote.end() && note->second.at >= lastAt)
            last += QStringLiteral(" ; ") + Utc(note->second.at) + QStringLiteral(", ") + FromStd(note->second.kind);
        QString service = FromStd(FrequencyName(m.frequency));
        if (!m.series.empty())
            service += QStringLiteral(", ") + FromStd(m.series);
        if (m.versionOf)
            if (const auto original = m_store->Find(*m.versionOf))
                service += QStringLiteral(", version de ") + FromStd(original->identity.Text());
        const QString cells[] = {FromStd(PriorityName(m.priority)), FromStd(m.identity.Text()),
                                 FromStd(first) + (more ? QStringLiteral(" …")
                                                                                          : QString()),
                                 nextText, last, service};
        for (int column = 0; column < 6; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column == 2)
                item->setToolTip(FromStd(m.text));
            m_ui->twMessages->setItem(row, column, item);
        }
        if (selectedId == m.id)
            m_ui->twMessages->setCurrentCell(row, 0);
        ++row;
    }
    m_ui->twMessages->resizeColumnsToContents();
    FitColumns();
    ShowStrip(table ? &*table : nullptr);
}

void MessagesWindow::FitColumns()
{
    QTableWidget* t = m_ui->twMessages;
    constexpr int TEXT = 2;
    constexpr int NARROWEST_TEXT = 160;
    t->resizeColumnToContents(TEXT);
    int others = 0;
    for (int c = 0; c < t->columnCount(); ++c)
        if (c != TEXT)
            others += t->columnWidth(c);
    const int room = t->viewport()->width() - others;
    if (t->columnWidth(TEXT) > room)
        t->setColumnWidth(TEXT, std::max(NARROWEST_TEXT, room));
}

void MessagesWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitColumns();
}

void MessagesWindow::ShowStrip(const SlotTable* table)
{
    const std::int64_t now = m_clock();
    const std::int64_t day = now - now % DAY;
    std::vector<std::pair<std::int64_t, std::int64_t>> periods;
    std::vector<SlotStrip::Mark> marks;
    // The strip shows the service chosen.
    std::map<std::int64_t, bool> services;
    const auto onService = [&](std::int64_t id) {
        if (!services.count(id)) {
            const auto m = m_store->Find(id);
            services[id] = m && m->frequency == Service();
        }
        return services[id];
    };
    if (table) {
        for (const Slot& s : table->OnDayOf(day))
            periods.emplace_back(s.start, s.end);
        // Planned: what the broadcaster's plan sends for the rest of the day.
        for (const Planned& p : m_planned)
            marks.push_back({static_cast<std::int64_t>(std::floor(p.start)), SlotStrip::Mark::Kind::Planned});
    }
    try {
        for (const JournalEntry& e : m_journal->Entries())
            if (e.message && e.startedAt >= day && e.startedAt < day + DAY && onService(*e.message))
                marks.push_back({e.startedAt, e.state == JournalEntry::State::Ended && e.outcome == Outcome::Completed
                                                  ? SlotStrip::Mark::Kind::Done
                                                  : SlotStrip::Mark::Kind::Failed});
    } catch (const JournalError&) {
        // The table said it already.
    }
    m_ui->wsJournee->Show(day, std::move(periods), std::move(marks), now);
}

void MessagesWindow::buMettreEnVigueurClick()
{
    if (!m_store)
        return;
    std::u32string typed = Ucs4(m_ui->teTexte->toPlainText());
    TextCheck check = CheckText(typed, TextRules{true, SIZE_MAX});
    // What the operator typed, given back when the replaced text is refused.
    std::optional<QString> typedBefore;
    // French typed with its accents and signs: their NAVTEX forms, shown
    // before the text goes, and put in the text when taken.
    if (!check.Accepted() && !check.framing) {
        const NavtexForms forms = ToNavtexForms(typed);
        if (forms.left.empty() && !forms.replaced.empty()) {
            const int answer =
                ask(QStringLiteral("L'alphabet NAVTEX n'a pas d'accents ni de signes français. Les navires "
                                   "imprimeraient le texte ainsi :\n\n") +
                        FromStd(HowShipsPrint(forms.text).printed) +
                        QStringLiteral("\n\nRemplacer et mettre en vigueur ?"),
                    {QStringLiteral("Remplacer et mettre en vigueur"), QStringLiteral("Revenir au texte")}, 1);
            if (answer != 0) {
                Say(FromStd(check.FrenchReason()), true);
                return;
            }
            typedBefore = m_ui->teTexte->toPlainText();
            m_ui->teTexte->setPlainText(FromStd(forms.text));
            typed = Ucs4(m_ui->teTexte->toPlainText());
            check = CheckText(typed, TextRules{true, SIZE_MAX});
        }
    }
    if (check.framing) {
        // A relayed message pasted whole: its frame is offered to go.
        if (const auto bare = WithoutRelayFrame(typed)) {
            const int answer = ask(FromStd(check.FrenchReason()) +
                                       QStringLiteral("\n\nRetirer l'en-tête ZCZC et la fin NNNN du message relayé ?"),
                                   {QStringLiteral("Retirer l'en-tête et la fin"), QStringLiteral("Ne rien changer")}, 0);
            if (answer == 0) {
                m_ui->teTexte->setPlainText(QString::fromStdU32String(*bare));
                typed = *bare;
                check = CheckText(typed, TextRules{true, SIZE_MAX});
            }
        }
    }
    if (!check.Accepted()) {
        Say(FromStd(check.FrenchReason()), true);
        return;
    }
    std::string text = check.ascii;
    // A last line break is no line of its own.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const Frequency service = m_editing ? m_store->Find(*m_editing).value_or(Message{}).frequency : Service();
    const auto letter = StationLetter(*m_journal, service);
    if (!letter) {
        Say(service == Frequency::F518
                ? QStringLiteral("La station n'a pas de lettre (B1) : choisissez-la dans la fenêtre d'émission.")
                : QStringLiteral("La station n'a pas de lettre (B1) sur %1 : navtex-broadcast station B1 "
                                 "--frequency %2 la choisit.")
                      .arg(FromStd(FrequencyName(service)), QString::number(FrequencyCode(service))),
            true);
        return;
    }
    const std::int64_t now = m_clock();
    MessageRequest request;
    request.station = *letter;
    request.subject = m_ui->cbObjet->currentData().toString().at(0).toLatin1();
    if (m_ui->cbNumeroChoisi->isChecked())
        request.number = m_ui->csNumero->value();
    request.priority = ParsePriority(m_ui->cbPriorite->currentData().toString().toStdString()).value_or(Priority::Routine);
    request.text = text;
    request.from = now;
    if (m_ui->cbJusqua->isChecked())
        request.until = m_ui->dtJusqua->dateTime().toSecsSinceEpoch();
    request.frequency = service;
    if (const qlonglong original = m_ui->cbVersionDe->currentData().toLongLong(); original > 0 && !m_editing)
        request.versionOf = original;
    try {
        if (m_editing) {
            const bool sent = m_store->LastSend(*m_editing).has_value();
            Changed changed;
            try {
                changed = ChangeMessageInForce(*m_journal, *m_store, *m_editing, request, false);
            } catch (const NeedsANewNumber& e) {
                const int answer = ask(FromStd(e.what()) + QStringLiteral("\n\nLe faire maintenant ?"),
                                       {QStringLiteral("Annuler l'ancien, nouveau numéro"),
                                        QStringLiteral("Ne rien changer")},
                                       1);
                if (answer != 0) {
                    Say(QStringLiteral("Rien n'a changé."), false);
                    return;
                }
                changed = ChangeMessageInForce(*m_journal, *m_store, *m_editing, request, true);
            }
            if (changed.replaced)
                Say(QStringLiteral("%1 annulé ; le nouveau texte est en vigueur sous %2.")
                        .arg(FromStd(changed.replaced->Text()), FromStd(changed.put.identity.Text())),
                    false);
            else if (sent)
                Say(QStringLiteral("%1 : priorité et validité enregistrées, sous le même numéro.")
                        .arg(FromStd(changed.put.identity.Text())),
                    false);
            else
                Say(QStringLiteral("%1 modifié.").arg(FromStd(changed.put.identity.Text())), false);
            StopEditing();
        } else {
            const PutInForce put = PutMessageInForce(*m_journal, *m_store, request);
            // A station of one service reads as it always has.
            const QString on = m_ui->cbService->count() > 1
                                   ? QStringLiteral(" sur ") + FromStd(FrequencyName(service))
                                   : QString();
            QString said = QStringLiteral("%1 mis en vigueur%4 (%2, %3 s sur l'air).")
                               .arg(FromStd(put.identity.Text()), FromStd(PriorityName(request.priority)),
                                    FromStd(FrenchNumber(put.seconds)), on);
            if (request.versionOf)
                if (const auto original = m_store->Find(*request.versionOf))
                    said += QStringLiteral(" Version de %1 : ils sont annulés ensemble et valables jusqu'au même "
                                           "moment.")
                                .arg(FromStd(original->identity.Text()));
            if (put.overflowed)
                said += QStringLiteral(" Sous l'objet L : les 99 numéros de l'objet A sont pris.");
            Say(said, false);
        }
        m_ui->teTexte->clear();
    } catch (const MessageRefused& e) {
        if (typedBefore)
            m_ui->teTexte->setPlainText(*typedBefore);
        Say(FromStd(e.what()), true);
    } catch (const JournalError& e) {
        if (typedBefore)
            m_ui->teTexte->setPlainText(*typedBefore);
        Say(FromStd(e.what()), true);
    }
    refresh();
}

void MessagesWindow::buModifierClick()
{
    const int row = m_ui->twMessages->currentRow();
    if (!m_store || row < 0 || row >= static_cast<int>(m_rows.size())) {
        Say(QStringLiteral("Choisissez d'abord le message à modifier dans la liste."), true);
        return;
    }
    const auto m = m_store->Find(m_rows[static_cast<std::size_t>(row)]);
    if (!m)
        return;
    const bool sent = m_store->LastSend(m->id).has_value();
    m_editing = m->id;
    m_ui->teTexte->setPlainText(FromStd(m->text));
    m_ui->cbPriorite->setCurrentIndex(m_ui->cbPriorite->findData(FromStd(PriorityKey(m->priority))));
    m_ui->cbObjet->setCurrentIndex(m_ui->cbObjet->findData(QString(QLatin1Char(m->identity.subject))));
    m_ui->cbNumeroChoisi->setChecked(true);
    m_ui->csNumero->setValue(m->identity.serial);
    selectService(m->frequency);
    m_ui->cbService->setEnabled(false);
    m_ui->cbVersionDe->setEnabled(false);
    m_ui->cbJusqua->setChecked(m->until.has_value());
    if (m->until)
        m_ui->dtJusqua->setDateTime(QDateTime::fromSecsSinceEpoch(*m->until, Qt::UTC));
    m_ui->gbNouveau->setTitle(QStringLiteral("Modification de %1").arg(FromStd(m->identity.Text())));
    m_ui->buMettreEnVigueur->setText(QStringLiteral("Enregistrer"));
    m_ui->buAbandonner->show();
    // Ships printed it: its validity and priority may change under its
    // number, a new text only under a new one.
    Say(sent ? QStringLiteral("%1 est déjà parti : sa priorité et sa fin de validité changent sous le même "
                              "numéro ; un autre texte le remplace sous un nouveau numéro, car les navires qui l'ont "
                              "imprimé n'imprimeraient pas le nouveau sous celui-ci.")
                   .arg(FromStd(m->identity.Text()))
             : QString(),
        false);
}

void MessagesWindow::StopEditing()
{
    m_editing.reset();
    m_ui->gbNouveau->setTitle(QStringLiteral("Nouveau message"));
    m_ui->buMettreEnVigueur->setText(QStringLiteral("Mettre en vigueur"));
    m_ui->buAbandonner->hide();
    m_ui->cbNumeroChoisi->setChecked(false);
    // A new message starts from the usual choices, not the last one edited.
    m_ui->cbPriorite->setCurrentIndex(m_ui->cbPriorite->findData(FromStd(PriorityKey(Priority::Routine))));
    m_ui->cbJusqua->setChecked(false);
    m_ui->cbService->setEnabled(true);
    m_ui->cbVersionDe->setEnabled(true);
}

void MessagesWindow::buAbandonnerClick()
{
    StopEditing();
    m_ui->teTexte->clear();
    Say(QString(), false);
}

void MessagesWindow::buAnnulerMessageClick()
{
    const int row = m_ui->twMessages->currentRow();
    if (!m_store || row < 0 || row >= static_cast<int>(m_rows.size())) {
        Say(QStringLiteral("Choisissez d'abord le message à annuler dans la liste."), true);
        return;
    }
    const auto m = m_store->Find(m_rows[static_cast<std::size_t>(row)]);
    if (!m)
        return;
    QString versions;
    for (const Message& v : m_store->Versions(m->id))
        if (v.id != m->id && v.InForceOrToCome(m_clock()))
            versions += QStringLiteral(", ") + FromStd(v.identity.Text() + " sur " + FrequencyName(v.frequency));
    const int answer = ask(QStringLiteral("Annuler %1 ? Il ne sera plus émis.").arg(FromStd(m->identity.Text())) +
                               (versions.isEmpty() ? QString()
                                                   : QStringLiteral(" Ses versions dans une autre langue sont annulées "
                                                                    "avec lui : ") +
                                                         versions.mid(2) + QStringLiteral(".")),
                           {QStringLiteral("Oui"), QStringLiteral("Non")}, 1);
    if (answer != 0)
        return;
    try {
        if (m_store->Cancel(m->id, m_clock()))
            Say(QStringLiteral("%1 annulé : il ne part plus.").arg(FromStd(m->identity.Text())) +
                    (versions.isEmpty() ? QString() : QStringLiteral(" Avec lui : ") + versions.mid(2) + QStringLiteral(".")),
                false);
        if (m_editing == m->id)
            StopEditing();
    } catch (const JournalError& e) {
        Say(FromStd(e.what()), true);
    }
    refresh();
}
