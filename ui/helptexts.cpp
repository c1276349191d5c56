// SPDX-License-Identifier: GPL-3.0-or-later
#include "helptexts.h"

#include <iterator>
#include <string_view>

namespace quintaro::ui {

namespace {

// Pairs a lookup key with its text. Comparing a std::string_view compares content, not pointers.
struct Entry {
    std::string_view key;
    // Points to a string literal of static storage. helpText and helpKeys decode it from UTF-8 on
    // each call, so non-ASCII letters and the guillemets come through.
    const char* text;  // UTF-8
};

// One sentence each. The guide quotes them with {{key}}, so a change here changes both.
constexpr Entry kTexts[] = {
    // The main window, by object name.
    {"cmdImporta",
     "Sceglie un file di boules (una permanenza registrata): da qui in poi «Random» e «Start» "
     "prendono i numeri da quel file, uno alla volta, invece che dal generatore (Ctrl+O)."},
    {"cmdRandom",
     "Fa uscire un numero: il prossimo del file importato, se ce n'è uno aperto, altrimenti uno "
     "a caso del generatore."},
    {"sb",
     "La velocità del gioco automatico: in alto (Max) un numero ogni millisecondo, in basso (Min) uno ogni "
     "2,5 secondi."},
    {"cmdSimula", "Avvia il gioco automatico: un «Random» dopo l'altro alla velocità della barra."},
    {"cmdStop", "Ferma il gioco automatico."},
    {"txtEstratto", "Scrivi qui il numero uscito al tavolo (da 0 a 36) e premi Invio."},
    {"cmdMan", "Gioca il numero scritto nel campo accanto."},
    {"numero", "Gioca questo numero come se fosse appena uscito alla ruota."},
    {"lstEstratti", "I numeri usciti in questa partita, il più recente in alto, in colonna di rosso o di nero."},
    {"cmdAnnulla",
     "Annulla l'ultimo numero: la partita viene rigiocata da capo con i numeri della lista tranne "
     "l'ultimo (Ctrl+Z)."},
    {"lblDaGiocare", "I numeri da puntare secchi sul prossimo colpo, ciascuno con la posta qui sotto."},
    {"lblPuntata", "I pezzi da puntare su ciascuno dei numeri da puntare."},
    {"lblBoules", "Quanti numeri sono usciti in questa partita, quelli dei turbo compresi."},
    {"lblCassa", "Il saldo della partita in pezzi: quanto hai vinto (se positivo) o perso (se negativo) finora."},
    {"lblPerditaParziale", "Con il rischio «Alto», la perdita dell'attacco in corso, dalla quale si calcola la posta."},
    {"lblMaxCassa", "Il saldo più alto toccato in questa partita."},
    {"lblMinCassa", "Il saldo più basso toccato in questa partita: il peggior momento attraversato."},
    {"lblMaxPuntata", "La posta più alta su un numero puntata finora in questa partita."},
    {"Button2",
     "Gioca d'un fiato tutto il file importato dalla prima riga, senza mostrare i numeri uno per "
     "uno; premuto di nuovo rigioca lo stesso file sopra le cifre raggiunte."},
    {"Button1",
     "Fa uscire 50.001 numeri a caso d'un fiato, ma non mette in lista nuovi numeri da puntare: "
     "finisce di giocare quelli già in lista e poi conta soltanto le boules, quindi non prova il "
     "metodo su 50.000 colpi."},
    {"txtStopWin", "Il saldo al quale la partita è vinta e il gioco si ferma con «Hai Vinto»."},
    {"cmdSW", "Conferma e salva lo Stopwin scritto nel campo."},
    {"txtStoploss", "La perdita alla quale la partita è persa e il gioco si ferma con «Hai perso»."},
    {"cmdSL", "Conferma e salva lo Stoploss scritto nel campo."},
    {"txtMaxPuntata", "La posta più alta che il metodo può mettere su un numero, in pezzi."},
    {"cmdMaxPuntata", "Conferma e salva la Max puntata scritta nel campo."},
    {"rgAlto", "La posta cresce con la perdita dell'attacco in corso soltanto."},
    {"rgBasso", "La posta cresce con la perdita dell'intera partita (la cassa sotto zero)."},
    {"chkFerma", "Ferma il gioco automatico ogni volta che un numero nuovo entra tra i numeri da puntare."},
    {"Label19", "Scrivi all'autore con il tuo programma di posta."},

    // The rows of the analysis windows' tables, by their names.
    {"Partite", "Quante partite sono state giocate, ciascuna da una partita nuova."},
    {"Seme", "Il numero da cui nascono le boules: lo stesso seme rigioca esattamente le stesse partite."},
    {"Impostazioni", "Stopwin, stoploss, max puntata, rischio e limite di boules di questa cella."},
    {"Partite vinta", "Quante partite sono finite allo stop win."},
    {"Partite persa", "Quante partite sono finite allo stop loss."},
    {"Partite limite", "Quante partite sono arrivate al limite di boules senza toccare né stop win né stop loss."},
    {"Quota vinta", "La parte delle partite finite allo stop win, con l'intervallo al 95 %."},
    {"Quota persa", "La parte delle partite finite allo stop loss, con l'intervallo al 95 %."},
    {"Quota limite", "La parte delle partite arrivate al limite di boules, con l'intervallo al 95 %."},
    {"Boules per partita", "Quanti colpi dura una partita: la media, la mediana, il p90, il p99 e la più lunga."},
    {"Boules partite vinta",
     "Quanti colpi durano le partite vinte, con le stesse cifre della riga «Boules per partita»."},
    {"Boules partite persa",
     "Quanti colpi durano le partite perse, con le stesse cifre della riga «Boules per partita»."},
    {"Boules partite limite",
     "Quanti colpi durano le partite arrivate al limite, con le stesse cifre della riga «Boules per partita»."},
    {"Cassa finale media", "Il saldo medio a fine partita, in pezzi, con l'intervallo al 95 %."},
    {"Max scoperto", "Il saldo più basso toccato in ogni partita: la mediana, il p90, il p99 e il peggiore di tutte."},
    {"Partite alla max puntata",
     "La parte delle partite in cui il metodo è arrivato a puntare la max puntata su un numero."},
    {"Pezzi puntati", "Tutti i pezzi messi sul tavolo in tutte le partite."},
    {"Risultato per pezzo puntato",
     "Quanto è tornato in media per ogni pezzo puntato (il saldo di tutte le partite diviso per i pezzi "
     "puntati), con l'intervallo al 95 %."},
    {"Esatto per i pieni",
     "Quanto rende in media un pezzo su un numero pieno alla roulette a un solo zero, qualunque metodo lo "
     "punti: −1/37, cioè −2,7027 %."},
    {"Riferimento", "La cella con cui questa viene confrontata, sulle stesse partite."},
    {"Differenza quota vinte",
     "Quanto più spesso (se positiva) o meno spesso questa cella arriva allo stop win rispetto al "
     "riferimento, con l'intervallo al 95 % sulle stesse partite."},
    {"Differenza cassa finale",
     "Quanto il saldo medio a fine partita di questa cella supera (se positiva) quello del riferimento, "
     "con l'intervallo al 95 % sulle stesse partite."},
    // The table window, by object name.
    {"cellaTavolo",
     "Resta in gioco al massimo per le boules indicate: di più se nel frattempo vince un altro numero in "
     "gioco, perché quella boule non lo invecchia."},
    {"lblSulTavolo", "I pezzi da mettere sul tavolo per questa boule: i numeri in gioco per la puntata su ciascuno."},
    {"lblAlloStopWin", "Quanto manca alla cassa per arrivare allo stop win."},
    {"lblAlloStopLoss", "Quanto può ancora perdere la cassa prima dello stop loss."},
    {"chkPrimoPiano", "Tiene questa finestra sopra le altre, per esempio accanto al browser di un tavolo dal vivo."},
    {"lblAvvisoStop",
     "La partita è allo stop win o allo stop loss: il messaggio è comparso alla boule che l'ha raggiunto, le "
     "boules dopo vengono giocate senza altri messaggi."},
    {"cellaGioca", "Un clic sul numero lo gioca come uscito, come il tastierino della finestra principale."},
    {"txtNumeroTavolo",
     "Scrivi il numero uscito (da 0 a 36) e premi Invio: lo gioca come il tastierino. Le cifre scritte "
     "ovunque in questa finestra vengono qui."},
    {"cmdAnnullaTavolo", "Annulla l'ultima boule, come «Annulla» della finestra principale (anche Ctrl+Z)."},
    {"lblUltimiNumeri", "Le ultime boules giocate, la più recente a sinistra: un numero sbagliato si vede subito."},
    {"lblImportTavolo", "Il file importato e le boules che restano da giocare, una a ogni passo."},
    {"txtCapitale",
     "Il denaro che hai portato al tavolo: in euro se scrivi il valore del pezzo, in pezzi altrimenti. Vuoto: "
     "non seguito."},
    {"txtValorePezzo", "Quanto vale un pezzo in euro, per esempio 0,10 o 2. Vuoto: si conta solo in pezzi."},
    {"lblDenaro", "Il capitale più la cassa della partita: il denaro che hai in mano ora."},
    {"lblCopertura",
     "Il denaro in mano non basta per tutti i pezzi della prossima boule: con la stessa regola delle sessioni "
     "la partita sarebbe rovinata qui."},

    // "Sessioni e capitale": where the sessions' spins come from.
    {"cbOrigine",
     "«Generatore»: sessioni su boules a caso. «Permanenza registrata»: le sessioni una dopo l'altra sulle "
     "boules di un file, nel loro ordine, confrontate con permanenze casuali della stessa lunghezza."},
    {"txtPermanenzaSessioni", "Il file di boules su cui giocare le sessioni, dalla prima riga all'ultima."},
    {"cmdSfogliaSessioni", "Sceglie il file di boules della permanenza registrata."},
    {"txtCasualiSessioni",
     "Quante permanenze casuali lunghe quanto il file giocare con gli stessi capitali, per dire se le rovine "
     "della permanenza sono comuni (0: nessuna)."},
};

}  // namespace

// Searches kTexts linearly in declaration order, so if a key were listed twice, the first entry
// would win. The comparison is byte for byte: it is case-sensitive and counts spaces, as in
// "Partite vinta". An unknown or empty key gives an empty QString, which fillKeys counts as
// missing.
QString helpText(const QString& key)
{
    // The key is turned into UTF-8 bytes so that it can be compared with the table's string_view
    // keys in the same encoding.
    const QByteArray wanted = key.toUtf8();
    for (const Entry& e : kTexts) {
        // The view is built with the byte array's explicit size, so the comparison covers exactly
        // the converted key and does not depend on a terminator.
        if (e.key == std::string_view(wanted.constData(), static_cast<std::size_t>(wanted.size())))
            return QString::fromUtf8(e.text);
    }
    // Reached only when no entry matches. The empty result lets callers tell a key without text by
    // isEmpty.
    return {};
}

// Gives every key in table order, one for each entry, including any repeats.
QStringList helpKeys()
{
    QStringList keys;
    // The explicit length takes exactly the view's characters rather than reading up to a
    // terminator.
    for (const Entry& e : kTexts) keys << QString::fromUtf8(e.key.data(), static_cast<qsizetype>(e.key.size()));
    return keys;
}

}  // namespace quintaro::ui
