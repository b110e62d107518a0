/*
 * Holds every interface text in ten languages and turns a key into the current language's text.
 * ROWS lists each message once, with its zh-TW text as the key. table() builds the entry list and
 * a key index from it once, and on builds without _WIN32 swaps in the texts of PLATFORM_ROWS. tr
 * looks a key up, trf fills plain {} holes in order, and trn hands the text to format_message,
 * which parses it with ICU MessageFormat for the language's locale, caches it, and formats under
 * one mutex. detect_language and langid_from_locale turn a 16-bit language id or a POSIX locale
 * name into a Language.
 */
#include "text/messages.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Order: zh-TW (the key), zh-CN, en, ja, ko, de, fr, es, ru, pt.
#define LIBS                                                                                        \
    "Dear ImGui (MIT), GLFW (zlib), FreeType (FTL), fontconfig (MIT), oneTBB (Apache 2.0), GLib " \
    "(LGPL 2.1), ICU (Unicode), GNU FriBidi (LGPL 2.1), OpenSSL (Apache 2.0), nlohmann/json (MIT)"

// Each row is one message in the column order above. Its first text is also its key, so changing a
// zh-TW text changes the key every caller passes. trf fills {} holes in order; numbered and plural
// arguments are read only by format_message, through trn, with the plural categories (one, few,
// many, other) of each language's ICU rules. Callers pass the same arguments whatever the
// language, so each text of a row needs the same holes.
constexpr MessageRow ROWS[] = {
    {"精準", "精准", "Exact", "完全一致", "정확히", "Exakt", "Exact", "Exacta", "Точно", "Exata"},
    {"開啟：檔名要完全相同。也可用 * 和 ? 萬用字元，例如 *.mp4、?.jpg",
     "开启：文件名要完全相同。也可用 * 和 ? 通配符，例如 *.mp4、?.jpg",
     "On: the whole name must match. You can also use * and ? wildcards, e.g. *.mp4, ?.jpg",
     "オン：ファイル名が完全に一致する必要があります。* と ? のワイルドカードも使えます（例：*.mp4、?.jpg）",
     "켜기: 이름 전체가 일치해야 합니다. * 및 ? 와일드카드도 쓸 수 있습니다(예: *.mp4, ?.jpg)",
     "An: Der ganze Name muss übereinstimmen. Auch die Platzhalter * und ? sind möglich, z. B. *.mp4, ?.jpg",
     "Activé : le nom entier doit correspondre. Vous pouvez aussi utiliser les jokers * et ?, p. ex. *.mp4, ?.jpg",
     "Activado: el nombre completo debe coincidir. También puedes usar los comodines * y ?, p. ej. *.mp4, ?.jpg",
     "Вкл.: имя должно совпадать полностью. Можно использовать подстановочные знаки * и ?, например *.mp4, ?.jpg",
     "Ativado: o nome inteiro deve coincidir. Você também pode usar os curingas * e ?, por ex. *.mp4, ?.jpg"},
    {"路徑", "路径", "Path", "パス", "경로", "Pfad", "Chemin", "Ruta", "Путь", "Caminho"},
    {"磁碟佔用", "磁盘占用", "Space on disk", "ディスク使用量", "디스크 사용량", "Belegter Platz", "Espace disque",
     "Espacio en disco", "Место на диске", "Espaço em disco"},
    {"表面大小", "表观大小", "Apparent size", "見かけのサイズ", "겉보기 크기", "Scheinbare Größe", "Taille apparente",
     "Tamaño aparente", "Видимый размер", "Tamanho aparente"},
    {"大小以檔案和資料夾在磁碟上實際佔用的區塊計算（同 du）：稀疏檔只算寫入的部分，硬連結只算一次，合計不會超過磁碟已用空間",
     "大小以文件和文件夹在磁盘上实际占用的块计算（同 du）：稀疏文件只算写入的部分，硬链接只算一次，合计不会超过磁盘已用空间",
     "Sizes are the blocks files and folders take on the disk, as du counts them: a sparse file counts only what is "
     "written, a file with several names once, and totals never exceed the disk's used space.",
     "サイズはファイルとフォルダーがディスク上で実際に占めるブロックで数えます（du と同じ）。スパースファイルは書き込まれた部分だけ、"
     "ハードリンクは 1 回だけ数え、合計がディスクの使用量を超えることはありません",
     "크기는 파일과 폴더가 디스크에서 실제로 차지하는 블록으로 셉니다(du와 같음). 스파스 파일은 기록된 부분만, 하드 링크는 한 번만 "
     "세며, 합계는 디스크 사용량을 넘지 않습니다",
     "Größen sind die Blöcke, die Dateien und Ordner auf dem Datenträger belegen, wie du sie zählt: Eine Sparse-Datei "
     "zählt nur ihren geschriebenen Teil, eine Datei mit mehreren Namen einmal, und Summen übersteigen nie den "
     "belegten Platz des Datenträgers.",
     "Les tailles sont les blocs que fichiers et dossiers occupent sur le disque, comme les compte du : un fichier "
     "creux ne compte que ce qui est écrit, un fichier à plusieurs noms une seule fois, et les totaux ne dépassent "
     "jamais l’espace utilisé du disque.",
     "Los tamaños son los bloques que ocupan archivos y carpetas en el disco, como los cuenta du: un archivo disperso "
     "cuenta solo lo escrito, un archivo con varios nombres una vez, y los totales nunca superan el espacio usado del "
     "disco.",
     "Размеры — это блоки, которые файлы и папки занимают на диске, как их считает du: разреженный файл учитывается "
     "только записанной частью, файл с несколькими именами — один раз, и итоги никогда не превышают занятое место на "
     "диске.",
     "Os tamanhos são os blocos que arquivos e pastas ocupam no disco, como o du os conta: um arquivo esparso conta só "
     "o que foi escrito, um arquivo com vários nomes uma vez, e os totais nunca passam do espaço usado do disco."},
    {"大小以檔案的長度計算（同檔案總管）：稀疏檔算足全長，即使它在磁碟上佔得少得多；資料夾是其中檔案的總和",
     "大小以文件的长度计算（同文件管理器）：稀疏文件算足全长，即使它在磁盘上占得少得多；文件夹是其中文件的总和",
     "Sizes are the files' lengths, as a file manager shows them: a sparse file counts in full even when it takes far "
     "less on the disk; a folder is the sum of its files.",
     "サイズはファイルの長さで数えます（ファイルマネージャーと同じ）。スパースファイルはディスク上でずっと小さくても全長で数え、"
     "フォルダーは中のファイルの合計です",
     "크기는 파일의 길이로 셉니다(파일 관리자와 같음). 스파스 파일은 디스크에서 훨씬 적게 차지해도 전체 길이로 세고, 폴더는 안에 "
     "있는 파일의 합계입니다",
     "Größen sind die Längen der Dateien, wie ein Dateimanager sie zeigt: Eine Sparse-Datei zählt voll, auch wenn sie "
     "auf dem Datenträger viel weniger belegt; ein Ordner ist die Summe seiner Dateien.",
     "Les tailles sont les longueurs des fichiers, comme les montre un gestionnaire de fichiers : un fichier creux "
     "compte en entier même s’il occupe bien moins sur le disque ; un dossier est la somme de ses fichiers.",
     "Los tamaños son las longitudes de los archivos, como las muestra un gestor de archivos: un archivo disperso "
     "cuenta entero aunque ocupe mucho menos en el disco; una carpeta es la suma de sus archivos.",
     "Размеры — это длины файлов, как их показывает файловый менеджер: разреженный файл учитывается целиком, даже "
     "если на диске он занимает гораздо меньше; папка — сумма её файлов.",
     "Os tamanhos são os comprimentos dos arquivos, como um gerenciador de arquivos os mostra: um arquivo esparso conta "
     "inteiro mesmo ocupando bem menos no disco; uma pasta é a soma dos seus arquivos."},
    {"停止", "停止", "Stop", "停止", "중지", "Stopp", "Arrêter", "Detener", "Стоп", "Parar"},
    {"掃描", "扫描", "Scan", "スキャン", "스캔", "Scannen", "Analyser", "Escanear", "Сканировать", "Analisar"},
    {"重新掃描", "重新扫描", "Rescan", "再スキャン", "다시 스캔", "Neu scannen", "Réanalyser", "Volver a escanear",
     "Пересканировать", "Reanalisar"},
    {"🔍 搜尋檔名（Ctrl+F）", "🔍 搜索文件名（Ctrl+F）", "🔍 Search names (Ctrl+F)", "🔍 ファイル名を検索（Ctrl+F）",
     "🔍 이름 검색 (Ctrl+F)", "🔍 Namen suchen (Strg+F)", "🔍 Rechercher des noms (Ctrl+F)",
     "🔍 Buscar nombres (Ctrl+F)", "🔍 Поиск по имени (Ctrl+F)", "🔍 Pesquisar nomes (Ctrl+F)"},
    {"關於", "关于", "About", "バージョン情報", "정보", "Über", "À propos", "Acerca de", "О программе", "Sobre"},
    {"匯出 CSV", "导出 CSV", "Export CSV", "CSV をエクスポート", "CSV 내보내기", "CSV exportieren", "Exporter en CSV",
     "Exportar CSV", "Экспорт CSV", "Exportar CSV"},
    {"匯出所有資料夾的大小到桌面", "导出所有文件夹的大小到桌面", "Export every folder's size to the Desktop",
     "すべてのフォルダーのサイズをデスクトップにエクスポート", "모든 폴더의 크기를 바탕 화면으로 내보내기",
     "Größe aller Ordner auf den Schreibtisch exportieren", "Exporter la taille de chaque dossier sur le Bureau",
     "Exportar el tamaño de cada carpeta al Escritorio", "Экспортировать размеры всех папок на рабочий стол",
     "Exportar o tamanho de cada pasta para a Área de Trabalho"},
    {"已用 {} / 共 {}（可用 {}）\n{}", "已用 {} / 共 {}（可用 {}）\n{}", "Used {} of {} ({} free)\n{}",
     "使用 {} / {}（空き {}）\n{}", "사용 {} / {} (여유 {})\n{}", "{} von {} belegt ({} frei)\n{}",
     "{} utilisés sur {} ({} libres)\n{}", "{} usados de {} ({} libres)\n{}", "Занято {} из {} (свободно {})\n{}",
     "{} usados de {} ({} livres)\n{}"},
    {"已掃描，點一下切換", "已扫描，点一下切换", "Scanned. Click to switch.", "スキャン済み。クリックで切り替え",
     "스캔 완료. 클릭하여 전환", "Gescannt. Klicken zum Wechseln.", "Analysé. Cliquez pour afficher.",
     "Escaneado. Haz clic para cambiar.", "Просканировано. Нажмите, чтобы открыть.", "Analisado. Clique para alternar."},
    {"點一下切換，再按「掃描」開始", "点一下切换，再按“扫描”开始", "Click to switch, then press Scan.",
     "クリックで切り替え、「スキャン」で開始", "클릭하여 전환한 뒤 '스캔'을 누르세요",
     "Klicken zum Wechseln, dann „Scannen“ drücken.", "Cliquez pour afficher, puis sur Analyser.",
     "Haz clic para cambiar y luego pulsa Escanear.", "Нажмите, чтобы открыть, затем «Сканировать».",
     "Clique para alternar e depois em Analisar."},
    {"關閉這個掃描，釋放它佔用的記憶體", "关闭这个扫描，释放它占用的内存", "Close this scan and free its memory",
     "このスキャンを閉じてメモリを解放", "이 스캔을 닫고 메모리를 해제합니다", "Diesen Scan schließen und seinen Speicher freigeben",
     "Fermer cette analyse et libérer sa mémoire", "Cerrar este escaneo y liberar su memoria",
     "Закрыть это сканирование и освободить память", "Fechar esta análise e liberar sua memória"},
    {"正在移到垃圾桶或重新讀取資料夾，完成後才能關閉", "正在移到回收站或重新读取文件夹，完成后才能关闭",
     "An item is moving to the Trash or a folder is being read again: close it once that ends",
     "ゴミ箱への移動かフォルダーの再読み込みが終わるまで閉じられません",
     "휴지통으로 이동하거나 폴더를 다시 읽는 중이라 끝난 뒤에 닫을 수 있습니다",
     "Ein Element wandert in den Papierkorb oder ein Ordner wird neu gelesen: danach schließen",
     "Un élément part à la corbeille ou un dossier est relu : fermez une fois fini",
     "Se está moviendo algo a la papelera o releyendo una carpeta: ciérrelo al terminar",
     "Идёт перемещение в корзину или повторное чтение папки: закройте после завершения",
     "Um item vai para a lixeira ou uma pasta está sendo relida: feche quando terminar"},
    {"正在掃描 {}…", "正在扫描 {}…", "Scanning {}…", "{} をスキャン中…", "{} 스캔 중…", "Scanne {}…", "Analyse de {}…",
     "Escaneando {}…", "Сканирование {}…", "Analisando {}…"},
    {"{} 還沒有掃描", "{} 还没有扫描", "{} has not been scanned", "{} はまだスキャンされていません",
     "{}은(는) 아직 스캔하지 않았습니다", "{} wurde noch nicht gescannt", "{} n’a pas encore été analysé",
     "{} aún no se ha escaneado", "{} ещё не просканирован", "{} ainda não foi analisado"},
    {"掃描 {}", "扫描 {}", "Scan {}", "{} をスキャン", "{} 스캔", "{} scannen", "Analyser {}", "Escanear {}",
     "Сканировать {}", "Analisar {}"},
    {"資料夾樹", "文件夹树", "Folders", "フォルダー", "폴더", "Ordner", "Dossiers", "Carpetas", "Папки", "Pastas"},
    {"⬇ 最大檔案 Top {}", "⬇ 最大文件 Top {}", "⬇ Largest files (top {})", "⬇ 最大のファイル（上位 {}）",
     "⬇ 가장 큰 파일 (상위 {})", "⬇ Größte Dateien (Top {})", "⬇ Plus gros fichiers (top {})",
     "⬇ Archivos más grandes (top {})", "⬇ Крупнейшие файлы (топ {})", "⬇ Maiores arquivos (top {})"},
    {"🔍 搜尋", "🔍 搜索", "🔍 Search", "🔍 検索", "🔍 검색", "🔍 Suche", "🔍 Recherche", "🔍 Buscar", "🔍 Поиск",
     "🔍 Pesquisa"},
    {"🔍 搜尋「{}」({})", "🔍 搜索“{}”({})", "🔍 Search \"{}\" ({})", "🔍 検索「{}」({})", "🔍 검색 \"{}\" ({})",
     "🔍 Suche „{}“ ({})", "🔍 Recherche « {} » ({})", "🔍 Buscar «{}» ({})", "🔍 Поиск «{}» ({})",
     "🔍 Pesquisa \"{}\" ({})"},
    {"在上方搜尋框輸入檔名的一部分後按 Enter。輸入 *.mp4 可找出所有該類型檔案。",
     "在上方搜索框输入文件名的一部分后按 Enter。输入 *.mp4 可找出所有该类型文件。",
     "Type part of a name in the search box above and press Enter. Type *.mp4 to find every file of that type.",
     "上の検索ボックスに名前の一部を入力して Enter を押してください。*.mp4 と入力すると、その種類のファイルをすべて探せます。",
     "위 검색 상자에 이름의 일부를 입력하고 Enter 키를 누르세요. *.mp4를 입력하면 해당 형식의 파일을 모두 찾습니다.",
     "Geben Sie oben im Suchfeld einen Teil eines Namens ein und drücken Sie Enter. Mit *.mp4 finden Sie alle "
     "Dateien dieses Typs.",
     "Saisissez une partie d’un nom dans le champ de recherche ci-dessus et appuyez sur Entrée. Saisissez *.mp4 pour "
     "trouver tous les fichiers de ce type.",
     "Escribe parte de un nombre en el cuadro de búsqueda de arriba y pulsa Intro. Escribe *.mp4 para encontrar "
     "todos los archivos de ese tipo.",
     "Введите часть имени в поле поиска выше и нажмите Enter. Введите *.mp4, чтобы найти все файлы этого типа.",
     "Digite parte de um nome na caixa de pesquisa acima e pressione Enter. Digite *.mp4 para encontrar todos os "
     "arquivos desse tipo."},
    {"沒有名稱符合「{}」的項目。", "没有名称符合「{}」的项目。", "No names match “{}”.", "「{}」に一致する名前はありません。",
     "“{}”와(과) 일치하는 이름이 없습니다.", "Keine Namen passen zu „{}“.", "Aucun nom ne correspond à « {} ».",
     "Ningún nombre coincide con «{}».", "Нет имён, совпадающих с «{}».", "Nenhum nome corresponde a “{}”."},
    {"結果太多，只顯示最大的 {} 個。", "结果太多，只显示最大的 {} 个。", "Too many results. Showing the largest {}.",
     "結果が多すぎます。大きい順に {} 件を表示しています。", "결과가 너무 많습니다. 가장 큰 {}개만 표시합니다.",
     "Zu viele Ergebnisse. Die {} größten werden angezeigt.", "Trop de résultats. Affichage des {} plus gros.",
     "Demasiados resultados. Se muestran los {} más grandes.", "Слишком много результатов. Показаны {} самых крупных.",
     "Resultados demais. Mostrando os {} maiores."},
    {"已移到資源回收筒：{}（{}）", "已移到回收站：{}（{}）", "Moved to the Recycle Bin: {} ({})",
     "ごみ箱に移動しました：{}（{}）", "휴지통으로 이동함: {} ({})", "In den Papierkorb verschoben: {} ({})",
     "Déplacé dans la Corbeille : {} ({})", "Movido a la Papelera de reciclaje: {} ({})",
     "Перемещено в корзину: {} ({})", "Movido para a Lixeira: {} ({})"},
    {"刪除未完成：項目仍然存在", "删除未完成：项目仍然存在", "Delete did not finish: the item still exists",
     "削除が完了しませんでした：項目はまだ存在します", "삭제가 완료되지 않았습니다: 항목이 아직 있습니다",
     "Löschen nicht abgeschlossen: Das Element ist noch vorhanden",
     "La suppression n’a pas abouti : l’élément existe toujours",
     "La eliminación no terminó: el elemento todavía existe", "Удаление не завершено: объект всё ещё существует",
     "A exclusão não terminou: o item ainda existe"},
    {"無法刪除 {}：{}", "无法删除 {}：{}", "Could not delete {}: {}", "{} を削除できませんでした：{}",
     "{}을(를) 삭제할 수 없습니다: {}", "{} konnte nicht gelöscht werden: {}", "Impossible de supprimer {} : {}",
     "No se pudo eliminar {}: {}", "Не удалось удалить {}: {}", "Não foi possível excluir {}: {}"},
    {"掃描的資料夾本身不能移到資源回收筒；請選取裡面的項目", "扫描的文件夹本身不能移到回收站；请选择其中的项目",
     "The scanned folder itself cannot be moved to the Trash: select an item inside it",
     "スキャンしたフォルダー自体はゴミ箱に移動できません。中の項目を選択してください",
     "스캔한 폴더 자체는 휴지통으로 옮길 수 없습니다. 그 안의 항목을 선택하세요",
     "Der gescannte Ordner selbst kann nicht in den Papierkorb verschoben werden: Wählen Sie ein Element darin",
     "Le dossier analysé lui-même ne peut pas être mis à la corbeille : sélectionnez un élément qu’il contient",
     "La carpeta escaneada no se puede mover a la papelera: selecciona un elemento de su interior",
     "Саму просканированную папку нельзя переместить в корзину: выберите объект внутри неё",
     "A própria pasta analisada não pode ser movida para a lixeira: selecione um item dentro dela"},
    {"路徑上的資料夾已經變更（變成連結或換成另一個資料夾），沒有移動任何項目",
     "路径上的文件夹已经变更（变成链接或换成另一个文件夹），没有移动任何项目",
     "a folder on its path has changed (it is a link now, or another folder); nothing was moved",
     "パス上のフォルダーが変更されました（リンクまたは別のフォルダーになっています）。何も移動していません",
     "경로의 폴더가 바뀌었습니다(링크나 다른 폴더가 되었습니다). 아무것도 옮기지 않았습니다",
     "ein Ordner auf dem Pfad hat sich geändert (er ist jetzt eine Verknüpfung oder ein anderer Ordner); nichts wurde "
     "verschoben",
     "un dossier de son chemin a changé (c’est maintenant un lien, ou un autre dossier) ; rien n’a été déplacé",
     "una carpeta de su ruta cambió (ahora es un enlace u otra carpeta); no se movió nada",
     "папка на его пути изменилась (теперь это ссылка или другая папка); ничего не перемещено",
     "uma pasta do caminho mudou (agora é um link ou outra pasta); nada foi movido"},
    {"這個項目已經變更（同一個名稱現在是另一個檔案、資料夾或連結），沒有移動任何項目",
     "这个项目已经变更（同一个名称现在是另一个文件、文件夹或链接），没有移动任何项目",
     "the item has changed (its name now holds another file, folder or link); nothing was moved",
     "項目が変更されました（同じ名前が別のファイル、フォルダー、またはリンクになっています）。何も移動していません",
     "항목이 바뀌었습니다(같은 이름이 이제 다른 파일, 폴더 또는 링크입니다). 아무것도 옮기지 않았습니다",
     "das Element hat sich geändert (unter seinem Namen liegt jetzt eine andere Datei, ein anderer Ordner oder eine "
     "Verknüpfung); nichts wurde verschoben",
     "l’élément a changé (son nom désigne maintenant un autre fichier, dossier ou lien) ; rien n’a été déplacé",
     "el elemento cambió (su nombre ahora es otro archivo, carpeta o enlace); no se movió nada",
     "объект изменился (под его именем теперь другой файл, папка или ссылка); ничего не перемещено",
     "o item mudou (seu nome agora é outro arquivo, pasta ou link); nada foi movido"},
    {"已匯出 {0} 筆到 {1}", "已导出 {0} 行到 {1}", "Exported {0, plural, one {# row} other {# rows}} to {1}",
     "{0} 行を {1} にエクスポートしました", "{0}개 행을 {1}(으)로 내보냈습니다",
     "{0, plural, one {# Zeile} other {# Zeilen}} nach {1} exportiert",
     "{0, plural, one {# ligne exportée} many {# de lignes exportées} other {# lignes exportées}} vers {1}",
     "{0, plural, one {Se exportó # fila} many {Se exportaron # de filas} other {Se exportaron # filas}} a {1}",
     "{0, plural, one {Экспортирована # строка} few {Экспортированы # строки} many {Экспортировано # строк} other {Экспортировано # строки}} в {1}",
     "{0, plural, one {# linha exportada} many {# de linhas exportadas} other {# linhas exportadas}} para {1}"},
    {"匯出失敗：{}", "导出失败：{}", "Export failed: {}", "エクスポートに失敗しました：{}", "내보내기 실패: {}",
     "Export fehlgeschlagen: {}", "Échec de l’export : {}", "Error al exportar: {}", "Ошибка экспорта: {}",
     "Falha na exportação: {}"},
    {"匯出中…", "导出中…", "Exporting…", "エクスポート中…", "내보내는 중…", "Exportiere…", "Export en cours…",
     "Exportando…", "Экспорт…", "Exportando…"},
    {"刪除中…", "删除中…", "Deleting…", "削除中…", "삭제하는 중…", "Lösche…", "Suppression en cours…", "Eliminando…",
     "Удаление…", "Excluindo…"},
    {"目錄走訪", "目录遍历", "directory walk", "フォルダー走査", "폴더 탐색", "Ordnerdurchlauf", "parcours des dossiers",
     "recorrido de carpetas", "обход папок", "varredura de pastas"},
    {"無法讀取 MFT（{}），改為走訪資料夾", "无法读取 MFT（{}），改为遍历文件夹", "Could not read the MFT ({}); folders walked instead",
     "MFT を読み取れませんでした（{}）。代わりにフォルダーを走査しました", "MFT를 읽을 수 없습니다({}). 대신 폴더를 탐색했습니다",
     "MFT konnte nicht gelesen werden ({}); stattdessen wurden die Ordner durchlaufen",
     "Impossible de lire la MFT ({}) ; les dossiers ont été parcourus à la place",
     "No se pudo leer la MFT ({}); se recorrieron las carpetas en su lugar",
     "Не удалось прочитать MFT ({}); вместо этого обойдены папки",
     "Não foi possível ler a MFT ({}); as pastas foram percorridas em vez disso"},
    {"掃描檔案", "扫描文件", "scan file", "スキャンファイル", "스캔 파일", "Scan-Datei", "fichier d’analyse",
     "archivo de escaneo", "файл сканирования", "arquivo de varredura"},
    {"{0}：{1}，{2} 個檔案，掃描 {3} 秒（{4}），記憶體 {5}", "{0}：{1}，{2} 个文件，扫描 {3} 秒（{4}），内存 {5}",
     "{0}: {1}, {2, plural, one {# file} other {# files}}, scanned in {3} s ({4}), memory {5}",
     "{0}：{1}、{2} ファイル、スキャン {3} 秒（{4}）、メモリ {5}", "{0}: {1}, 파일 {2}개, 스캔 {3}초 ({4}), 메모리 {5}",
     "{0}: {1}, {2, plural, one {# Datei} other {# Dateien}}, gescannt in {3} s ({4}), Speicher {5}",
     "{0} : {1}, {2, plural, one {# fichier} many {# de fichiers} other {# fichiers}}, analysé en {3} s ({4}), mémoire {5}",
     "{0}: {1}, {2, plural, one {# archivo} many {# de archivos} other {# archivos}}, escaneado en {3} s ({4}), memoria {5}",
     "{0}: {1}, {2, plural, one {# файл} few {# файла} many {# файлов} other {# файла}}, сканирование {3} с ({4}), память {5}",
     "{0}: {1}, {2, plural, one {# arquivo} many {# de arquivos} other {# arquivos}}, analisado em {3} s ({4}), memória {5}"},
    {"；無法讀取的資料夾：{}", "；无法读取的文件夹：{}", "; unreadable folders: {}", "、読み取れなかったフォルダー：{}",
     "; 읽을 수 없는 폴더: {}", "; nicht lesbare Ordner: {}", " ; dossiers illisibles : {}", "; carpetas ilegibles: {}",
     "; нечитаемых папок: {}", "; pastas ilegíveis: {}"},
    {"磁碟已用 {} / 共 {}，可用 {}", "磁盘已用 {} / 共 {}，可用 {}", "Disk: {} used of {}, {} free",
     "ディスク：{} 使用 / {}、空き {}", "디스크: {} 사용 / {}, 여유 {}", "Datenträger: {} von {} belegt, {} frei",
     "Disque : {} utilisés sur {}, {} libres", "Disco: {} usados de {}, {} libres",
     "Диск: занято {} из {}, свободно {}", "Disco: {} usados de {}, {} livres"},
    {"以系統管理員權限讀取這個磁碟區", "以管理员权限读取此卷", "Read this volume with administrator rights",
     "管理者権限でこのボリュームを読み取る", "관리자 권한으로 이 볼륨 읽기", "Dieses Volume mit Administratorrechten lesen",
     "Lire ce volume avec les droits d’administrateur", "Leer este volumen con permisos de administrador",
     "Прочитать этот том с правами администратора", "Ler este volume com direitos de administrador"},
    {"等待系統管理員授權…", "等待管理员授权…", "Waiting for administrator rights…", "管理者の認証を待っています…",
     "관리자 인증을 기다리는 중…", "Warte auf Administratorrechte…", "En attente des droits d’administrateur…",
     "Esperando permisos de administrador…", "Ожидание прав администратора…", "Aguardando direitos de administrador…"},
    {"無法以系統管理員權限讀取 {}：{}", "无法以管理员权限读取 {}：{}", "Cannot read {} with administrator rights: {}",
     "管理者権限で {} を読み取れません：{}", "관리자 권한으로 {}을(를) 읽을 수 없습니다: {}",
     "{} kann nicht mit Administratorrechten gelesen werden: {}",
     "Impossible de lire {} avec les droits d’administrateur : {}",
     "No se puede leer {} con permisos de administrador: {}", "Не удалось прочитать {} с правами администратора: {}",
     "Não foi possível ler {} com direitos de administrador: {}"},
    {"直接讀 MFT 需要系統管理員權限", "直接读取 MFT 需要管理员权限", "Reading the MFT directly needs administrator rights",
     "MFT を直接読むには管理者権限が必要です", "MFT를 직접 읽으려면 관리자 권한이 필요합니다",
     "Das direkte Lesen der MFT erfordert Administratorrechte",
     "La lecture directe de la MFT nécessite les droits d’administrateur",
     "Leer la MFT directamente requiere permisos de administrador", "Для прямого чтения MFT нужны права администратора",
     "Ler a MFT diretamente exige direitos de administrador"},
    {"背景掃描中：{} 個", "后台扫描中：{} 个", "Scanning in background: {}", "バックグラウンドでスキャン中：{} 件",
     "백그라운드 스캔 중: {}개", "Scans im Hintergrund: {}", "Analyses en arrière-plan : {}",
     "Escaneando en segundo plano: {}", "Сканирование в фоне: {}", "Analisando em segundo plano: {}"},
    {"讀取 MFT… {0} / {1} 筆記錄，{2} 秒", "读取 MFT… {0} / {1} 条记录，{2} 秒",
     "Reading MFT… {0} / {1, plural, one {# record} other {# records}}, {2} s", "MFT を読み込み中… {0} / {1} レコード、{2} 秒",
     "MFT 읽는 중… {0} / {1} 레코드, {2}초", "Lese MFT… {0} / {1, plural, one {# Eintrag} other {# Einträge}}, {2} s",
     "Lecture de la MFT… {0} / {1, plural, one {# enregistrement} many {# d’enregistrements} other {# enregistrements}}, {2} s",
     "Leyendo MFT… {0} / {1, plural, one {# registro} many {# de registros} other {# registros}}, {2} s",
     "Чтение MFT… {0} / {1, plural, one {# запись} few {# записи} many {# записей} other {# записи}}, {2} с",
     "Lendo MFT… {0} / {1, plural, one {# registro} many {# de registros} other {# registros}}, {2} s"},
    {"掃描中（目錄走訪）… {0} 個項目，{1}，{2} 秒", "扫描中（目录遍历）… {0} 个项目，{1}，{2} 秒",
     "Scanning (directory walk)… {0, plural, one {# item} other {# items}}, {1}, {2} s",
     "スキャン中（フォルダー走査）… {0} 項目、{1}、{2} 秒", "스캔 중 (폴더 탐색)… 항목 {0}개, {1}, {2}초",
     "Scanne (Ordnerdurchlauf)… {0, plural, one {# Element} other {# Elemente}}, {1}, {2} s",
     "Analyse (parcours des dossiers)… {0, plural, one {# élément} many {# d’éléments} other {# éléments}}, {1}, {2} s",
     "Escaneando (recorrido de carpetas)… {0, plural, one {# elemento} many {# de elementos} other {# elementos}}, {1}, {2} s",
     "Сканирование (обход папок)… {0, plural, one {# элемент} few {# элемента} many {# элементов} other {# элемента}}, {1}, {2} с",
     "Analisando (varredura de pastas)… {0, plural, one {# item} many {# de itens} other {# itens}}, {1}, {2} s"},
    {"移到資源回收筒", "移到回收站", "Move to Recycle Bin", "ごみ箱に移動", "휴지통으로 이동",
     "In den Papierkorb verschieben", "Déplacer vers la Corbeille", "Mover a la Papelera de reciclaje",
     "Переместить в корзину", "Mover para a Lixeira"},
    {"確定要把這個項目移到資源回收筒嗎？", "确定要把这个项目移到回收站吗？", "Move this item to the Recycle Bin?",
     "この項目をごみ箱に移動しますか？", "이 항목을 휴지통으로 이동할까요?", "Dieses Element in den Papierkorb verschieben?",
     "Déplacer cet élément dans la Corbeille ?", "¿Mover este elemento a la Papelera de reciclaje?",
     "Переместить этот объект в корзину?", "Mover este item para a Lixeira?"},
    {"{0}，{1} 個檔案", "{0}，{1} 个文件", "{0}, {1, plural, one {# file} other {# files}}", "{0}、{1} ファイル", "{0}, 파일 {1}개",
     "{0}, {1, plural, one {# Datei} other {# Dateien}}",
     "{0}, {1, plural, one {# fichier} many {# de fichiers} other {# fichiers}}",
     "{0}, {1, plural, one {# archivo} many {# de archivos} other {# archivos}}",
     "{0}, {1, plural, one {# файл} few {# файла} many {# файлов} other {# файла}}",
     "{0}, {1, plural, one {# arquivo} many {# de arquivos} other {# arquivos}}"},
    {"如果太大放不進資源回收筒，Windows 會再詢問是否永久刪除。", "如果太大放不进回收站，Windows 会再询问是否永久删除。",
     "If it is too big for the Recycle Bin, Windows will ask before deleting it permanently.",
     "ごみ箱に入らないほど大きい場合は、完全に削除する前に Windows が確認します。",
     "휴지통에 넣기에 너무 크면 Windows가 영구 삭제 전에 확인합니다.",
     "Ist es zu groß für den Papierkorb, fragt Windows vor dem endgültigen Löschen nach.",
     "S’il est trop volumineux pour la Corbeille, Windows demandera avant de le supprimer définitivement.",
     "Si es demasiado grande para la Papelera de reciclaje, Windows preguntará antes de eliminarlo definitivamente.",
     "Если объект слишком велик для корзины, Windows спросит, прежде чем удалить его навсегда.",
     "Se for grande demais para a Lixeira, o Windows perguntará antes de excluí-lo permanentemente."},
    {"取消", "取消", "Cancel", "キャンセル", "취소", "Abbrechen", "Annuler", "Cancelar", "Отмена", "Cancelar"},
    {"已取消", "已取消", "Cancelled", "キャンセルしました", "취소됨", "Abgebrochen", "Annulé", "Cancelado", "Отменено",
     "Cancelado"},
    {"Windows 錯誤碼 0x{}", "Windows 错误码 0x{}", "Windows error 0x{}", "Windows エラー 0x{}", "Windows 오류 0x{}",
     "Windows-Fehler 0x{}", "Erreur Windows 0x{}", "Error de Windows 0x{}", "Ошибка Windows 0x{}",
     "Erro do Windows 0x{}"},
    {"輕量、快速的磁碟空間分析工具。", "轻量、快速的磁盘空间分析工具。", "A light, fast disk space analyzer.",
     "軽量で高速なディスク容量分析ツール。", "가볍고 빠른 디스크 공간 분석 도구.",
     "Ein schlanker, schneller Analysator für Speicherplatz.", "Un analyseur d’espace disque léger et rapide.",
     "Un analizador de espacio en disco ligero y rápido.", "Лёгкий и быстрый анализатор дискового пространства.",
     "Um analisador de espaço em disco leve e rápido."},
    {"• 以系統管理員執行時，直接讀取 NTFS MFT，數秒掃完整顆磁碟", "• 以管理员身份运行时，直接读取 NTFS MFT，数秒扫完整个磁盘",
     "• As administrator, reads the NTFS MFT directly and scans a whole drive in seconds",
     "• 管理者として実行すると NTFS の MFT を直接読み、ドライブ全体を数秒でスキャン",
     "• 관리자로 실행하면 NTFS MFT를 직접 읽어 드라이브 전체를 몇 초 만에 스캔",
     "• Als Administrator wird die NTFS-MFT direkt gelesen und ein ganzes Laufwerk in Sekunden gescannt",
     "• En administrateur, lit directement la MFT NTFS et analyse un disque entier en quelques secondes",
     "• Como administrador, lee directamente la MFT de NTFS y escanea una unidad entera en segundos",
     "• С правами администратора читает NTFS MFT напрямую и сканирует весь диск за секунды",
     "• Como administrador, lê a MFT do NTFS diretamente e analisa uma unidade inteira em segundos"},
    {"• 其他情況使用多執行緒目錄走訪", "• 其他情况使用多线程目录遍历", "• Otherwise walks folders with several threads",
     "• それ以外はマルチスレッドでフォルダーを走査", "• 그 외에는 여러 스레드로 폴더를 탐색",
     "• Sonst werden Ordner mit mehreren Threads durchlaufen", "• Sinon, parcourt les dossiers avec plusieurs threads",
     "• En otro caso, recorre las carpetas con varios hilos", "• Иначе обходит папки в несколько потоков",
     "• Caso contrário, percorre as pastas com várias threads"},
    {"快捷鍵：F5 重新掃描 · Ctrl+F 搜尋 · Delete 移到資源回收筒", "快捷键：F5 重新扫描 · Ctrl+F 搜索 · Delete 移到回收站",
     "Shortcuts: F5 rescan · Ctrl+F search · Delete move to Recycle Bin",
     "ショートカット：F5 再スキャン · Ctrl+F 検索 · Delete ごみ箱に移動",
     "단축키: F5 다시 스캔 · Ctrl+F 검색 · Delete 휴지통으로 이동",
     "Tastenkürzel: F5 neu scannen · Strg+F suchen · Entf in den Papierkorb",
     "Raccourcis : F5 réanalyser · Ctrl+F rechercher · Suppr déplacer vers la Corbeille",
     "Atajos: F5 volver a escanear · Ctrl+F buscar · Supr mover a la Papelera de reciclaje",
     "Клавиши: F5 — пересканировать · Ctrl+F — поиск · Delete — в корзину",
     "Atalhos: F5 reanalisar · Ctrl+F pesquisar · Delete mover para a Lixeira"},
    {"以 C++ 編寫，使用 " LIBS, "以 C++ 编写，使用 " LIBS, "Written in C++ with " LIBS, "C++ で開発、使用ライブラリ: " LIBS,
     "C++로 개발, 사용 라이브러리: " LIBS, "Geschrieben in C++ mit " LIBS, "Écrit en C++ avec " LIBS,
     "Escrito en C++ con " LIBS, "Написано на C++ с использованием " LIBS, "Escrito em C++ com " LIBS},
    {"顯示 / 收起 treemap", "显示 / 收起 treemap", "Show / hide the treemap", "ツリーマップの表示 / 非表示",
     "트리맵 표시 / 숨기기", "Treemap ein-/ausblenden", "Afficher / masquer la treemap", "Mostrar / ocultar el treemap",
     "Показать / скрыть карту", "Mostrar / ocultar o treemap"},
    {"⬆ 上一層", "⬆ 上一层", "⬆ Up", "⬆ 上へ", "⬆ 위로", "⬆ Nach oben", "⬆ Haut", "⬆ Subir", "⬆ Вверх", "⬆ Subir"},
    {"(無副檔名)", "(无扩展名)", "(none)", "(拡張子なし)", "(확장자 없음)", "(keine)", "(aucune)", "(ninguna)", "(нет)",
     "(nenhuma)"},
    {"✖ 只標示 {}", "✖ 只标示 {}", "✖ Highlighting {}", "✖ {} のみ強調表示", "✖ {}만 강조 표시", "✖ Hervorgehoben: {}",
     "✖ Mise en évidence : {}", "✖ Resaltando {}", "✖ Выделено: {}", "✖ Destacando {}"},
    {"取消標示", "取消标示", "Clear highlight", "強調表示を解除", "강조 해제", "Hervorhebung aufheben",
     "Effacer la mise en évidence", "Quitar resaltado", "Снять выделение", "Limpar destaque"},
    {"點一下只標示這種檔案", "点一下只标示这种文件", "Click to highlight only this type",
     "クリックでこの種類だけを強調表示", "클릭하면 이 형식만 강조 표시", "Klicken, um nur diesen Typ hervorzuheben",
     "Cliquez pour ne mettre en évidence que ce type", "Haz clic para resaltar solo este tipo",
     "Нажмите, чтобы выделить только этот тип", "Clique para destacar só este tipo"},
    {"{}\n{}\n\n點一下：在清單中定位\n點兩下：放大這個資料夾\n右鍵：回上一層",
     "{}\n{}\n\n点一下：在列表中定位\n点两下：放大这个文件夹\n右键：回上一层",
     "{}\n{}\n\nClick: show in the list\nDouble-click: zoom into this folder\nRight-click: go up",
     "{}\n{}\n\nクリック：一覧で表示\nダブルクリック：このフォルダーを拡大\n右クリック：上へ戻る",
     "{}\n{}\n\n클릭: 목록에서 보기\n더블클릭: 이 폴더 확대\n오른쪽 클릭: 위로",
     "{}\n{}\n\nKlick: in der Liste zeigen\nDoppelklick: in diesen Ordner zoomen\nRechtsklick: nach oben",
     "{}\n{}\n\nClic : afficher dans la liste\nDouble-clic : zoomer sur ce dossier\nClic droit : remonter",
     "{}\n{}\n\nClic: mostrar en la lista\nDoble clic: ampliar esta carpeta\nClic derecho: subir",
     "{}\n{}\n\nЩелчок: показать в списке\nДвойной щелчок: увеличить эту папку\nПравый щелчок: вверх",
     "{}\n{}\n\nClique: mostrar na lista\nClique duplo: ampliar esta pasta\nClique direito: subir"},
    {"在資料夾樹中顯示", "在文件夹树中显示", "Show in folder tree", "フォルダーツリーで表示", "폴더 트리에서 보기",
     "Im Ordnerbaum zeigen", "Afficher dans l’arborescence", "Mostrar en el árbol de carpetas", "Показать в дереве папок",
     "Mostrar na árvore de pastas"},
    {"在 treemap 中放大", "在 treemap 中放大", "Zoom in treemap", "ツリーマップで拡大", "트리맵에서 확대",
     "In der Treemap zoomen", "Zoomer dans la treemap", "Ampliar en el treemap", "Увеличить на карте",
     "Ampliar no treemap"},
    {"開啟", "打开", "Open", "開く", "열기", "Öffnen", "Ouvrir", "Abrir", "Открыть", "Abrir"},
    {"這個項目來自掃描檔，不在這台電腦的磁碟上", "这个项目来自扫描文件，不在这台电脑的磁盘上",
     "This item comes from a scan file; it is not on this computer's disks",
     "この項目はスキャンファイルから読み込んだもので、このコンピューターのディスク上にはありません",
     "이 항목은 스캔 파일에서 읽은 것으로, 이 컴퓨터의 디스크에 없습니다",
     "Dieses Element stammt aus einer Scan-Datei und liegt nicht auf den Datenträgern dieses Computers",
     "Cet élément vient d’un fichier d’analyse ; il n’est pas sur les disques de cet ordinateur",
     "Este elemento procede de un archivo de escaneo; no está en los discos de este equipo",
     "Этот элемент взят из файла сканирования и не находится на дисках этого компьютера",
     "Este item vem de um arquivo de verificação; não está nos discos deste computador"},
    {"{0}：{1}，{2} 個檔案，讀自掃描檔 {3}（{4} 掃描，{5}）", "{0}：{1}，{2} 个文件，读自扫描文件 {3}（{4} 扫描，{5}）",
     "{0}: {1}, {2, plural, one {# file} other {# files}}, read from the scan file {3} (scanned {4}, {5})",
     "{0}：{1}、{2} ファイル、スキャンファイル {3} から読み込み（{4} にスキャン、{5}）", "{0}: {1}, 파일 {2}개, 스캔 파일 {3}에서 읽음 ({4} 스캔, {5})",
     "{0}: {1}, {2, plural, one {# Datei} other {# Dateien}}, gelesen aus der Scan-Datei {3} (gescannt {4}, {5})",
     "{0} : {1}, {2, plural, one {# fichier} many {# de fichiers} other {# fichiers}}, depuis le fichier d’analyse {3} (analysé le {4}, {5})",
     "{0}: {1}, {2, plural, one {# archivo} many {# de archivos} other {# archivos}}, del archivo de escaneo {3} (escaneado {4}, {5})",
     "{0}: {1}, {2, plural, one {# файл} few {# файла} many {# файлов} other {# файла}}, прочитано из файла сканирования {3} (сканирование {4}, {5})",
     "{0}: {1}, {2, plural, one {# arquivo} many {# de arquivos} other {# arquivos}}, do arquivo de verificação {3} (verificado em {4}, {5})"},
    {"無法保存這次掃描的紀錄：{}", "无法保存这次扫描的记录：{}", "Could not keep this scan in the history: {}",
     "このスキャンを履歴に保存できませんでした：{}", "이 스캔을 기록에 보관하지 못했습니다: {}",
     "Dieser Scan konnte nicht im Verlauf gespeichert werden: {}",
     "Impossible de garder cette analyse dans l’historique : {}",
     "No se pudo guardar este escaneo en el historial: {}", "Не удалось сохранить это сканирование в истории: {}",
     "Não foi possível guardar esta verificação no histórico: {}"},
    {"開啟…", "打开…", "Open…", "開く…", "열기…", "Öffnen…", "Ouvrir…", "Abrir…", "Открыть…", "Abrir…"},
    {"開啟掃描檔…", "打开扫描文件…", "Open scan file…", "スキャンファイルを開く…", "스캔 파일 열기…",
     "Scan-Datei öffnen…", "Ouvrir un fichier d’analyse…", "Abrir archivo de escaneo…",
     "Открыть файл сканирования…", "Abrir arquivo de verificação…"},
    {"開啟掃描檔", "打开扫描文件", "Open scan file", "スキャンファイルを開く", "스캔 파일 열기", "Scan-Datei öffnen",
     "Ouvrir un fichier d’analyse", "Abrir archivo de escaneo", "Открыть файл сканирования",
     "Abrir arquivo de verificação"},
    {"掃描檔的路徑（ncdu、gdu 或本程式匯出的 JSON，也可以是 .gz 或 .zst）：",
     "扫描文件的路径（ncdu、gdu 或本程序导出的 JSON，也可以是 .gz 或 .zst）：",
     "Path of the scan file (JSON exported by ncdu, gdu or this program, also .gz or .zst):",
     "スキャンファイルのパス（ncdu、gdu、またはこのプログラムが書き出した JSON。.gz や .zst も可）：",
     "스캔 파일 경로 (ncdu, gdu 또는 이 프로그램이 내보낸 JSON, .gz나 .zst도 가능):",
     "Pfad der Scan-Datei (JSON-Export von ncdu, gdu oder diesem Programm, auch .gz oder .zst):",
     "Chemin du fichier d’analyse (JSON exporté par ncdu, gdu ou ce programme, aussi .gz ou .zst) :",
     "Ruta del archivo de escaneo (JSON exportado por ncdu, gdu o este programa, también .gz o .zst):",
     "Путь к файлу сканирования (JSON, выгруженный ncdu, gdu или этой программой, также .gz или .zst):",
     "Caminho do arquivo de verificação (JSON exportado por ncdu, gdu ou este programa, também .gz ou .zst):"},
    {"讀取掃描檔中… {0} 個項目，{1}，{2} 秒", "读取扫描文件中… {0} 个项目，{1}，{2} 秒",
     "Reading the scan file… {0, plural, one {# item} other {# items}}, {1}, {2} s",
     "スキャンファイルを読み込み中… {0} 項目、{1}、{2} 秒", "스캔 파일 읽는 중… 항목 {0}개, {1}, {2}초",
     "Scan-Datei wird gelesen… {0, plural, one {# Eintrag} other {# Einträge}}, {1}, {2} s",
     "Lecture du fichier d’analyse… {0, plural, one {# élément} many {# d’éléments} other {# éléments}}, {1}, {2} s",
     "Leyendo el archivo de escaneo… {0, plural, one {# elemento} many {# de elementos} other {# elementos}}, {1}, {2} s",
     "Чтение файла сканирования… {0, plural, one {# элемент} few {# элемента} many {# элементов} other {# элемента}}, {1}, {2} с",
     "Lendo o arquivo de verificação… {0, plural, one {# item} many {# de itens} other {# itens}}, {1}, {2} s"},
    {"在檔案總管中顯示", "在资源管理器中显示", "Show in Explorer", "エクスプローラーで表示", "탐색기에서 보기",
     "Im Explorer zeigen", "Afficher dans l’Explorateur", "Mostrar en el Explorador", "Показать в Проводнике",
     "Mostrar no Explorador"},
    {"複製路徑", "复制路径", "Copy path", "パスをコピー", "경로 복사", "Pfad kopieren", "Copier le chemin", "Copiar ruta",
     "Копировать путь", "Copiar caminho"},
    {"匯出此資料夾為 CSV", "导出此文件夹为 CSV", "Export this folder as CSV", "このフォルダーを CSV にエクスポート",
     "이 폴더를 CSV로 내보내기", "Diesen Ordner als CSV exportieren", "Exporter ce dossier en CSV",
     "Exportar esta carpeta como CSV", "Экспортировать эту папку в CSV", "Exportar esta pasta como CSV"},
    {"重新整理", "刷新", "Refresh", "再読み込み", "새로 고침", "Aktualisieren", "Actualiser", "Actualizar", "Обновить",
     "Atualizar"},
    {"重新整理（重新讀取整個磁碟區）", "刷新（重新读取整个卷）", "Refresh (reads the whole volume again)",
     "再読み込み（ボリューム全体を読み直します）", "새로 고침(볼륨 전체를 다시 읽음)",
     "Aktualisieren (liest das ganze Volume neu)", "Actualiser (relit tout le volume)",
     "Actualizar (vuelve a leer todo el volumen)", "Обновить (весь том читается заново)",
     "Atualizar (lê o volume inteiro de novo)"},
    {"這個資料夾被掃描排除，沒有讀取", "这个文件夹被扫描排除，没有读取", "The scan left this folder out: it was never read",
     "このフォルダーはスキャンから除外されたため、読み込まれていません", "이 폴더는 스캔에서 제외되어 읽지 않았습니다",
     "Der Scan hat diesen Ordner ausgelassen: Er wurde nie gelesen",
     "L’analyse a exclu ce dossier : il n’a jamais été lu", "El escaneo excluyó esta carpeta: nunca se leyó",
     "Эта папка исключена из сканирования и не читалась", "A verificação deixou esta pasta de fora: ela nunca foi lida"},
    {"重新整理 {}…", "刷新 {}…", "Refreshing {}…", "{} を再読み込み中…", "{} 새로 고치는 중…", "{} wird aktualisiert…",
     "Actualisation de {}…", "Actualizando {}…", "Обновление {}…", "Atualizando {}…"},
    {"已重新整理 {}：{}（之前 {}）", "已刷新 {}：{}（之前 {}）", "Refreshed {}: {} (was {})",
     "{} を再読み込みしました：{}（以前は {}）", "{} 새로 고침 완료: {} (이전 {})", "{} aktualisiert: {} (vorher {})",
     "{} actualisé : {} (avant : {})", "{} actualizado: {} (antes {})", "{} обновлено: {} (было {})",
     "{} atualizado: {} (antes {})"},
    {"{} 已不存在，已從樹中移除", "{} 已不存在，已从树中移除", "{} no longer exists: removed from the tree",
     "{} はもう存在しないため、ツリーから削除しました", "{}이(가) 더 이상 없어 트리에서 제거했습니다",
     "{} existiert nicht mehr: aus dem Baum entfernt", "{} n’existe plus : retiré de l’arborescence",
     "{} ya no existe: se quitó del árbol", "{} больше не существует: удалено из дерева",
     "{} não existe mais: removido da árvore"},
    {"無法重新讀取 {}：{}（保留掃描時的內容）", "无法重新读取 {}：{}（保留扫描时的内容）",
     "Could not read {} again: {} (what the scan found is kept)",
     "{} を読み直せませんでした：{}（スキャン時の内容を残しています）",
     "{}을(를) 다시 읽을 수 없습니다: {} (스캔 당시 내용을 유지함)",
     "{} konnte nicht neu gelesen werden: {} (der Stand des Scans bleibt)",
     "Impossible de relire {} : {} (le contenu de l’analyse est conservé)",
     "No se pudo volver a leer {}: {} (se conserva lo que encontró el escaneo)",
     "Не удалось перечитать {}: {} (оставлено то, что нашло сканирование)",
     "Não foi possível ler {} de novo: {} (o que a verificação encontrou foi mantido)"},
    {"無法重新讀取 {}：找不到磁碟映像或裝置", "无法重新读取 {}：找不到磁盘映像或设备",
     "Could not read {} again: the disk image or device is gone",
     "{} を読み直せませんでした：ディスクイメージまたはデバイスが見つかりません",
     "{}을(를) 다시 읽을 수 없습니다: 디스크 이미지나 장치가 없습니다",
     "{} konnte nicht neu gelesen werden: Das Abbild oder Gerät ist nicht mehr da",
     "Impossible de relire {} : l’image disque ou le périphérique a disparu",
     "No se pudo volver a leer {}: la imagen de disco o el dispositivo ya no está",
     "Не удалось перечитать {}: образ диска или устройство пропали",
     "Não foi possível ler {} de novo: a imagem de disco ou o dispositivo sumiu"},
    {"無法重新整理 {}：掃描結果已達項目數上限", "无法刷新 {}：扫描结果已达项目数上限",
     "Could not refresh {}: the scan holds as many items as it can",
     "{} を再読み込みできませんでした：スキャン結果の項目数が上限に達しています",
     "{}을(를) 새로 고칠 수 없습니다: 스캔 결과가 항목 수 한도에 도달했습니다",
     "{} konnte nicht aktualisiert werden: Der Scan fasst keine weiteren Einträge",
     "Impossible d’actualiser {} : l’analyse contient déjà autant d’éléments que possible",
     "No se pudo actualizar {}: el escaneo ya tiene tantos elementos como admite",
     "Не удалось обновить {}: в результате сканирования уже максимум элементов",
     "Não foi possível atualizar {}: a verificação já tem o máximo de itens"},
    {"移到資源回收筒…", "移到回收站…", "Move to Recycle Bin…", "ごみ箱に移動…", "휴지통으로 이동…",
     "In den Papierkorb verschieben…", "Déplacer vers la Corbeille…", "Mover a la Papelera de reciclaje…",
     "Переместить в корзину…", "Mover para a Lixeira…"},
    {"點一下排序，再點一次反向", "点一下排序，再点一次反向", "Click to sort, click again to reverse",
     "クリックで並べ替え、もう一度で逆順", "클릭하여 정렬, 다시 클릭하면 역순",
     "Klicken zum Sortieren, erneut klicken zum Umkehren", "Cliquez pour trier, recliquez pour inverser",
     "Haz clic para ordenar y otra vez para invertir", "Нажмите для сортировки, ещё раз — в обратном порядке",
     "Clique para ordenar, clique de novo para inverter"},
    {"名稱", "名称", "Name", "名前", "이름", "Name", "Nom", "Nombre", "Имя", "Nome"},
    {"大小", "大小", "Size", "サイズ", "크기", "Größe", "Taille", "Tamaño", "Размер", "Tamanho"},
    {"佔用空間", "占用空间", "Allocated", "使用領域", "할당 크기", "Belegt", "Alloué", "Asignado", "Занято", "Alocado"},
    {"佔上層", "占上层", "% of parent", "親に占める割合", "상위 대비 %", "% des Ordners", "% du parent", "% del superior",
     "% от родителя", "% do pai"},
    {"副檔名", "扩展名", "Extension", "拡張子", "확장자", "Endung", "Extension", "Extensión", "Расширение", "Extensão"},
    {"檔案", "文件", "Files", "ファイル", "파일", "Dateien", "Fichiers", "Archivos", "Файлы", "Arquivos"},
    {"資料夾", "文件夹", "Folders", "フォルダー", "폴더", "Ordner", "Dossiers", "Carpetas", "Папки", "Pastas"},
    {"修改時間", "修改时间", "Modified", "更新日時", "수정한 날짜", "Geändert", "Modifié", "Modificado", "Изменён",
     "Modificado"},
    {"位置", "位置", "Location", "場所", "위치", "Ort", "Emplacement", "Ubicación", "Расположение", "Local"},
    {"百分比", "百分比", "Percent", "割合", "비율", "Prozent", "Pourcentage", "Porcentaje", "Процент", "Porcentagem"},
    {"🔗 {}（硬連結，空間已在別處計算）", "🔗 {}（硬链接，空间已在别处计算）", "🔗 {} (hard link, space counted elsewhere)",
     "🔗 {}（ハードリンク、容量は別の場所で計上）", "🔗 {} (하드 링크, 공간은 다른 곳에서 계산됨)",
     "🔗 {} (Hardlink, Platz anderswo gezählt)", "🔗 {} (lien physique, espace compté ailleurs)",
     "🔗 {} (enlace duro, espacio contado en otro lugar)", "🔗 {} (жёсткая ссылка, место учтено в другом месте)",
     "🔗 {} (link físico, espaço contado em outro lugar)"},
    {"點一下：在 treemap 只標示這種檔案；再點一次取消", "点一下：在 treemap 只标示这种文件；再点一次取消",
     "Click: highlight only this type in the treemap; click again to clear",
     "クリック：ツリーマップでこの種類だけを強調表示、もう一度で解除", "클릭: 트리맵에서 이 형식만 강조 표시, 다시 클릭하면 해제",
     "Klick: nur diesen Typ in der Treemap hervorheben; erneut klicken zum Aufheben",
     "Clic : mettre en évidence ce type dans la treemap ; recliquez pour effacer",
     "Clic: resaltar solo este tipo en el treemap; otro clic para quitar",
     "Щелчок: выделить только этот тип на карте; ещё щелчок — снять",
     "Clique: destacar só este tipo no treemap; clique de novo para limpar"},
    {"路徑,類型,大小(bytes),檔案數", "路径,类型,大小(bytes),文件数", "Path,Type,Size (bytes),Files",
     "パス,種類,サイズ(バイト),ファイル数", "경로,유형,크기(바이트),파일 수", "Pfad,Typ,Größe (Bytes),Dateien",
     "Chemin,Type,Taille (octets),Fichiers", "Ruta,Tipo,Tamaño (bytes),Archivos", "Путь,Тип,Размер (байт),Файлы",
     "Caminho,Tipo,Tamanho (bytes),Arquivos"},
    {"這個項目位於磁碟映像或未掛載的磁碟區內，在這台電腦上沒有路徑",
     "此项目位于磁盘映像或未挂载的卷中，在这台电脑上没有路径",
     "This item is inside a disk image or an unmounted volume: it has no path on this system",
     "この項目はディスクイメージまたはマウントされていないボリューム内にあり、このシステム上にパスがありません",
     "이 항목은 디스크 이미지 또는 마운트되지 않은 볼륨 안에 있어 이 시스템에 경로가 없습니다",
     "Dieses Element liegt in einem Datenträgerabbild oder einem nicht eingehängten Volume und hat auf diesem System keinen Pfad",
     "Cet élément se trouve dans une image disque ou un volume non monté : il n’a pas de chemin sur ce système",
     "Este elemento está dentro de una imagen de disco o un volumen sin montar: no tiene ruta en este sistema",
     "Этот объект находится в образе диска или несмонтированном томе: у него нет пути в этой системе",
     "Este item está em uma imagem de disco ou em um volume não montado: ele não tem caminho neste sistema"},
    {"找不到 {}", "找不到 {}", "{} does not exist", "{} が見つかりません", "{}을(를) 찾을 수 없습니다",
     "{} existiert nicht", "{} n’existe pas", "{} no existe", "{} не существует", "{} não existe"},
    {"{} 不是資料夾", "{} 不是文件夹", "{} is not a folder", "{} はフォルダーではありません", "{}은(는) 폴더가 아닙니다",
     "{} ist kein Ordner", "{} n’est pas un dossier", "{} no es una carpeta", "{} не является папкой",
     "{} não é uma pasta"},
    {"沒有權限讀取 {}", "没有权限读取 {}", "No permission to read {}", "{} を読み取る権限がありません",
     "{}을(를) 읽을 권한이 없습니다", "Keine Berechtigung, {} zu lesen", "Pas d’autorisation pour lire {}",
     "Sin permiso para leer {}", "Нет прав на чтение {}", "Sem permissão para ler {}"},
    {"無法讀取 {}", "无法读取 {}", "Could not read {}", "{} を読み取れませんでした", "{}을(를) 읽을 수 없습니다",
     "{} konnte nicht gelesen werden", "Impossible de lire {}", "No se pudo leer {}", "Не удалось прочитать {}",
     "Não foi possível ler {}"},
    {"{}：磁碟區沒有根資料夾", "{}：卷没有根文件夹", "{}: the volume has no root folder",
     "{}：ボリュームにルートフォルダーがありません", "{}: 볼륨에 루트 폴더가 없습니다",
     "{}: Das Volume hat keinen Stammordner", "{} : le volume n’a pas de dossier racine",
     "{}: el volumen no tiene carpeta raíz", "{}: у тома нет корневой папки", "{}: o volume não tem pasta raiz"},
    {"無法讀取這個資料夾的內容（沒有權限，或在掃描時變更了），大小可能不完整",
     "无法读取此文件夹的内容（没有权限，或在扫描时发生了变化），大小可能不完整",
     "This folder's contents could not be read (no permission, or it changed during the scan): its size may be incomplete",
     "このフォルダーの内容を読み取れませんでした（権限がないか、スキャン中に変更されました）。サイズは不完全な可能性があります",
     "이 폴더의 내용을 읽을 수 없습니다(권한이 없거나 스캔 중에 바뀌었습니다). 크기가 불완전할 수 있습니다",
     "Der Inhalt dieses Ordners konnte nicht gelesen werden (keine Berechtigung oder während des Scans geändert); die Größe ist möglicherweise unvollständig",
     "Le contenu de ce dossier n’a pas pu être lu (pas d’autorisation, ou il a changé pendant l’analyse) : sa taille peut être incomplète",
     "No se pudo leer el contenido de esta carpeta (sin permiso, o cambió durante el análisis): su tamaño puede estar incompleto",
     "Не удалось прочитать содержимое этой папки (нет прав или она изменилась во время сканирования): размер может быть неполным",
     "Não foi possível ler o conteúdo desta pasta (sem permissão, ou ela mudou durante a análise): o tamanho pode estar incompleto"},
    {"路徑含有不是 UTF-8 的位元組，已改以 file:// URI 複製：{}",
     "路径含有不是 UTF-8 的字节，已改以 file:// URI 复制：{}",
     "The path has bytes that are not UTF-8; copied it as a file:// URI: {}",
     "パスに UTF-8 ではないバイトが含まれるため、file:// URI としてコピーしました：{}",
     "경로에 UTF-8이 아닌 바이트가 있어 file:// URI로 복사했습니다: {}",
     "Der Pfad enthält Bytes, die kein UTF-8 sind; als file://-URI kopiert: {}",
     "Le chemin contient des octets qui ne sont pas en UTF-8 ; copié sous forme d’URI file:// : {}",
     "La ruta contiene bytes que no son UTF-8; se copió como URI file://: {}",
     "Путь содержит байты не в UTF-8; скопирован как URI file://: {}",
     "O caminho contém bytes que não são UTF-8; copiado como URI file://: {}"},
    {"變更", "变化", "Change", "増減", "변화", "Änderung", "Variation", "Cambio", "Изменение", "Variação"},
    {"在資料夾樹和 treemap 中顯示變更", "在文件夹树和 treemap 中显示变化", "Show changes in the tree and treemap",
     "フォルダーツリーとツリーマップに増減を表示", "폴더 트리와 트리맵에 변화 표시",
     "Änderungen im Ordnerbaum und in der Treemap zeigen", "Afficher les variations dans l’arbre et la treemap",
     "Mostrar los cambios en el árbol y el treemap", "Показать изменения в дереве и на карте",
     "Mostrar as variações na árvore e no treemap"},
    {"計算變更中…", "正在计算变化…", "Working out the changes…", "増減を計算中…", "변화를 계산하는 중…",
     "Änderungen werden ermittelt…", "Calcul des variations…", "Calculando los cambios…", "Вычисление изменений…",
     "Calculando as variações…"},
    {"新增 {0} 個檔案（{1}）\n移除 {2} 個檔案（{3}）\n修改 {4} 個檔案（{5}）", "新增 {0} 个文件（{1}）\n删除 {2} 个文件（{3}）\n修改 {4} 个文件（{5}）",
     "{0, plural, one {# file added} other {# files added}} ({1})\n{2, plural, one {# file removed} other {# files removed}} ({3})\n{4, plural, one {# file modified} other {# files modified}} ({5})",
     "追加 {0} 個のファイル（{1}）\n削除 {2} 個のファイル（{3}）\n変更 {4} 個のファイル（{5}）",
     "추가된 파일 {0}개({1})\n삭제된 파일 {2}개({3})\n수정된 파일 {4}개({5})",
     "{0, plural, one {# Datei hinzugekommen} other {# Dateien hinzugekommen}} ({1})\n{2, plural, one {# Datei entfernt} other {# Dateien entfernt}} ({3})\n{4, plural, one {# Datei geändert} other {# Dateien geändert}} ({5})",
     "{0, plural, one {# fichier ajouté} many {# de fichiers ajoutés} other {# fichiers ajoutés}} ({1})\n{2, plural, one {# fichier supprimé} many {# de fichiers supprimés} other {# fichiers supprimés}} ({3})\n{4, plural, one {# fichier modifié} many {# de fichiers modifiés} other {# fichiers modifiés}} ({5})",
     "{0, plural, one {# archivo añadido} many {# de archivos añadidos} other {# archivos añadidos}} ({1})\n{2, plural, one {# archivo eliminado} many {# de archivos eliminados} other {# archivos eliminados}} ({3})\n{4, plural, one {# archivo modificado} many {# de archivos modificados} other {# archivos modificados}} ({5})",
     "{0, plural, one {Добавлен # файл} few {Добавлено # файла} many {Добавлено # файлов} other {Добавлено # файла}} ({1})\n{2, plural, one {Удалён # файл} few {Удалено # файла} many {Удалено # файлов} other {Удалено # файла}} ({3})\n{4, plural, one {Изменён # файл} few {Изменено # файла} many {Изменено # файлов} other {Изменено # файла}} ({5})",
     "{0, plural, one {# arquivo adicionado} many {# de arquivos adicionados} other {# arquivos adicionados}} ({1})\n{2, plural, one {# arquivo removido} many {# de arquivos removidos} other {# arquivos removidos}} ({3})\n{4, plural, one {# arquivo modificado} many {# de arquivos modificados} other {# arquivos modificados}} ({5})"},
    {"新檔案", "新文件", "New", "新規", "새 파일", "Neu", "Nouveau", "Nuevo", "Новый", "Novo"},
    {"變大", "变大", "Grown", "増加", "커짐", "Gewachsen", "Agrandi", "Creció", "Вырос", "Cresceu"},
    {"變小", "变小", "Shrunk", "減少", "작아짐", "Geschrumpft", "Réduit", "Disminuyó", "Уменьшился", "Diminuiu"},
    {"未變更", "未变化", "Unchanged", "変化なし", "변화 없음", "Unverändert", "Inchangé", "Sin cambios", "Без изменений",
     "Inalterado"},
    {"新增 {}，移除 {}，修改 {}，淨變化 {}", "新增 {}，删除 {}，修改 {}，净变化 {}",
     "Added {}, removed {}, modified {}, net {}", "追加 {}、削除 {}、変更 {}、差し引き {}",
     "추가 {}, 삭제 {}, 수정 {}, 순변화 {}", "Hinzu {}, entfernt {}, geändert {}, netto {}",
     "Ajouté {}, supprimé {}, modifié {}, net {}", "Añadido {}, eliminado {}, modificado {}, neto {}",
     "Добавлено {}, удалено {}, изменено {}, итого {}", "Adicionado {}, removido {}, modificado {}, líquido {}"},
    {"搜尋中…", "正在搜索…", "Searching…", "検索中…", "검색 중…", "Suche läuft…", "Recherche…", "Buscando…", "Поиск…",
     "Pesquisando…"},
    {"顏色深淺表示檔案變成幾倍大或幾分之一（對數刻度），十倍或十分之一時最深",
     "颜色深浅表示文件变成几倍大或几分之一（对数刻度），十倍或十分之一时最深",
     "Colour strength shows how many times larger or smaller a file became (log scale), full at ten times",
     "色の濃さはファイルが何倍・何分の一になったかを表します（対数目盛）。10 倍または 10 分の 1 で最も濃くなります",
     "색의 진하기는 파일이 몇 배로 커지거나 작아졌는지를 나타냅니다(로그 눈금). 10배 또는 10분의 1에서 가장 진합니다",
     "Die Farbstärke zeigt, um welchen Faktor eine Datei größer oder kleiner wurde (logarithmisch), am stärksten ab "
     "dem Zehnfachen",
     "L’intensité de la couleur indique combien de fois un fichier a grossi ou rétréci (échelle logarithmique), "
     "maximale à dix fois",
     "La intensidad del color indica cuántas veces creció o se redujo un archivo (escala logarítmica), máxima a "
     "diez veces",
     "Насыщенность цвета показывает, во сколько раз файл вырос или уменьшился (логарифмическая шкала), максимум — "
     "в десять раз",
     "A intensidade da cor mostra quantas vezes um arquivo cresceu ou diminuiu (escala logarítmica), máxima em dez "
     "vezes"},
    {"搜尋未完成", "搜索未完成", "The search did not finish", "検索を完了できませんでした", "검색을 마치지 못했습니다",
     "Die Suche wurde nicht beendet", "La recherche n’a pas abouti", "La búsqueda no terminó", "Поиск не завершён",
     "A pesquisa não terminou"},
    {"淨變化 {}", "净变化 {}", "Net {}", "差し引き {}", "순변화 {}", "Netto {}", "Solde {}", "Neto {}", "Итого {}",
     "Líquido {}"},
    {"✖ 關閉變更", "✖ 关闭变化", "✖ Hide changes", "✖ 増減を隠す", "✖ 변화 숨기기", "✖ Änderungen ausblenden",
     "✖ Masquer les variations", "✖ Ocultar cambios", "✖ Скрыть изменения", "✖ Ocultar variações"},
    {"以變更著色", "按变化着色", "Colour by change", "増減で色分け", "변화로 색칠", "Nach Änderung färben",
     "Colorer par variation", "Colorear por cambio", "Цвет по изменению", "Colorir por variação"},
    {"無法開啟 {}", "无法打开 {}", "Could not open {}", "{} を開けませんでした", "{}을(를) 열 수 없습니다",
     "{} konnte nicht geöffnet werden", "Impossible d’ouvrir {}", "No se pudo abrir {}", "Не удалось открыть {}",
     "Não foi possível abrir {}"},
    {"無法顯示 {}", "无法显示 {}", "Could not show {}", "{} を表示できませんでした", "{}을(를) 표시할 수 없습니다",
     "{} konnte nicht angezeigt werden", "Impossible d’afficher {}", "No se pudo mostrar {}", "Не удалось показать {}",
     "Não foi possível mostrar {}"},
    {"掃描選項", "扫描选项", "Scan options", "スキャンオプション", "스캔 옵션", "Scan-Optionen", "Options d’analyse",
     "Opciones de escaneo", "Параметры сканирования", "Opções de análise"},
    {"掃描選項…", "扫描选项…", "Scan options…", "スキャンオプション…", "스캔 옵션…", "Scan-Optionen…", "Options d’analyse…",
     "Opciones de escaneo…", "Параметры сканирования…", "Opções de análise…"},
    {"掃描時排除的項目（每行一個規則）：", "扫描时排除的项目（每行一个规则）：", "Leave out of scans (one pattern per line):",
     "スキャンから除外する項目（1 行に 1 パターン）：", "스캔에서 제외할 항목 (한 줄에 패턴 하나):",
     "Von Scans ausschließen (ein Muster pro Zeile):", "Exclure des analyses (un motif par ligne) :",
     "Excluir de los escaneos (un patrón por línea):", "Исключить из сканирования (один шаблон в строке):",
     "Excluir das análises (um padrão por linha):"},
    {"* 名稱中任意字元 · ? 一個字元 · ** 任意層資料夾 · 開頭 / 從掃描的資料夾算起 · 結尾 / 只比對資料夾。",
     "* 名称中任意字符 · ? 一个字符 · ** 任意层文件夹 · 开头 / 从扫描的文件夹算起 · 结尾 / 只匹配文件夹。",
     "* any characters in a name · ? one character · ** any folders · a leading / starts at the scanned folder · a "
     "trailing / matches folders only.",
     "* 名前の中の任意の文字列 · ? 任意の 1 文字 · ** 任意の階層のフォルダー · 先頭の / はスキャンしたフォルダーから · "
     "末尾の / はフォルダーのみ。",
     "* 이름 안의 임의의 문자들 · ? 임의의 한 문자 · ** 임의 깊이의 폴더 · 앞의 / 는 스캔한 폴더부터 · 끝의 / 는 폴더만.",
     "* beliebige Zeichen im Namen · ? ein Zeichen · ** beliebig viele Ordner · / am Anfang: ab dem gescannten Ordner "
     "· / am Ende: nur Ordner.",
     "* n’importe quels caractères d’un nom · ? un caractère · ** n’importe quels dossiers · / au début : depuis le "
     "dossier analysé · / à la fin : dossiers seulement.",
     "* cualquier texto dentro de un nombre · ? un carácter · ** cualquier número de carpetas · / al principio: desde "
     "la carpeta escaneada · / al final: solo carpetas.",
     "* любые символы в имени · ? один символ · ** любые папки · / в начале — от сканируемой папки · / в конце — "
     "только папки.",
     "* quaisquer caracteres em um nome · ? um caractere · ** quaisquer pastas · / no início: a partir da pasta "
     "analisada · / no final: somente pastas."},
    {"例如 *.o、node_modules/、/build/**/tmp", "例如 *.o、node_modules/、/build/**/tmp",
     "E.g. *.o, node_modules/, /build/**/tmp", "例：*.o、node_modules/、/build/**/tmp",
     "예: *.o, node_modules/, /build/**/tmp", "Z. B. *.o, node_modules/, /build/**/tmp",
     "P. ex. *.o, node_modules/, /build/**/tmp", "P. ej. *.o, node_modules/, /build/**/tmp",
     "Например: *.o, node_modules/, /build/**/tmp", "Ex.: *.o, node_modules/, /build/**/tmp"},
    {"排除快取資料夾（含有 CACHEDIR.TAG 的資料夾）", "排除缓存文件夹（含有 CACHEDIR.TAG 的文件夹）",
     "Exclude cache folders (folders with a CACHEDIR.TAG)", "キャッシュフォルダーを除外（CACHEDIR.TAG があるフォルダー）",
     "캐시 폴더 제외 (CACHEDIR.TAG가 있는 폴더)", "Cache-Ordner ausschließen (Ordner mit CACHEDIR.TAG)",
     "Exclure les dossiers de cache (dossiers avec un CACHEDIR.TAG)",
     "Excluir carpetas de caché (carpetas con un CACHEDIR.TAG)", "Исключать папки кэша (папки с файлом CACHEDIR.TAG)",
     "Excluir pastas de cache (pastas com um CACHEDIR.TAG)"},
    {"也掃描掛載在裡面的其他檔案系統（例如在另一顆磁碟上的 /home）", "也扫描挂载在其中的其他文件系统（例如在另一块磁盘上的 /home）",
     "Also scan other file systems mounted inside (such as /home on its own disk)",
     "中にマウントされた他のファイルシステムもスキャン（別のディスクの /home など）",
     "안에 마운트된 다른 파일 시스템도 스캔 (다른 디스크의 /home 등)",
     "Auch darin eingehängte andere Dateisysteme scannen (etwa /home auf eigener Festplatte)",
     "Analyser aussi les autres systèmes de fichiers montés dedans (comme /home sur son propre disque)",
     "Escanear también otros sistemas de archivos montados dentro (como /home en su propio disco)",
     "Сканировать и другие файловые системы, смонтированные внутри (например, /home на отдельном диске)",
     "Verificar também outros sistemas de arquivos montados dentro (como /home em seu próprio disco)"},
    {"規則有誤：{}", "规则有误：{}", "Invalid pattern: {}", "パターンが正しくありません：{}", "잘못된 패턴: {}",
     "Ungültiges Muster: {}", "Motif non valide : {}", "Patrón no válido: {}", "Недопустимый шаблон: {}",
     "Padrão inválido: {}"},
    {"變更從下一次掃描起生效。", "更改从下一次扫描起生效。", "Changes apply from the next scan.",
     "変更は次回のスキャンから適用されます。", "변경 사항은 다음 스캔부터 적용됩니다.", "Änderungen gelten ab dem nächsten Scan.",
     "Les modifications s’appliquent à partir de la prochaine analyse.",
     "Los cambios se aplican a partir del próximo escaneo.", "Изменения вступят в силу со следующего сканирования.",
     "As alterações valem a partir da próxima análise."},
    {"儲存", "保存", "Save", "保存", "저장", "Speichern", "Enregistrer", "Guardar", "Сохранить", "Salvar"},
    {"排除規則：{}", "排除规则：{}", "Exclude rules: {}", "除外ルール：{}", "제외 규칙: {}", "Ausschlussregeln: {}",
     "Règles d’exclusion : {}", "Reglas de exclusión: {}", "Правила исключения: {}", "Regras de exclusão: {}"},
    {"掃描時排除：", "扫描时排除：", "Scans leave out:", "スキャンから除外：", "스캔에서 제외:", "Scans lassen aus:",
     "Les analyses excluent :", "Los escaneos excluyen:", "При сканировании исключаются:", "As análises excluem:"},
    {"快取資料夾（含有 CACHEDIR.TAG）", "缓存文件夹（含有 CACHEDIR.TAG）", "Cache folders (with a CACHEDIR.TAG)",
     "キャッシュフォルダー（CACHEDIR.TAG あり）", "캐시 폴더 (CACHEDIR.TAG 있음)", "Cache-Ordner (mit CACHEDIR.TAG)",
     "Dossiers de cache (avec un CACHEDIR.TAG)", "Carpetas de caché (con un CACHEDIR.TAG)", "Папки кэша (с CACHEDIR.TAG)",
     "Pastas de cache (com um CACHEDIR.TAG)"},
    {"排除規則有誤，沒有開始掃描：{}", "排除规则有误，没有开始扫描：{}", "Invalid exclude pattern, the scan did not start: {}",
     "除外パターンが正しくないため、スキャンを開始しませんでした：{}", "제외 패턴이 잘못되어 스캔을 시작하지 않았습니다: {}",
     "Ungültiges Ausschlussmuster, der Scan wurde nicht gestartet: {}",
     "Motif d’exclusion non valide, l’analyse n’a pas démarré : {}",
     "Patrón de exclusión no válido; el escaneo no se inició: {}",
     "Недопустимый шаблон исключения, сканирование не запущено: {}",
     "Padrão de exclusão inválido; a análise não foi iniciada: {}"},
    {"已排除", "已排除", "excluded", "除外", "제외됨", "ausgeschlossen", "exclu", "excluido", "исключено", "excluído"},
    {"已複製路徑：{}", "已复制路径：{}", "Path copied: {}", "パスをコピーしました：{}", "경로를 복사했습니다: {}",
     "Pfad kopiert: {}", "Chemin copié : {}", "Ruta copiada: {}", "Путь скопирован: {}", "Caminho copiado: {}"},
    {"用法：{}", "用法：{}", "Usage: {}", "使い方：{}", "사용법: {}", "Aufruf: {}", "Utilisation : {}", "Uso: {}",
     "Использование: {}", "Modo de usar: {}"},
    {"立即掃描這個資料夾或磁碟\n開啟掃描檔（ncdu、gdu 或 ombrel-scan --export-scan 寫的；- 讀取標準輸入）\n顯示與快照或掃描檔相比的變更\n顯示這段說明\n顯示版本",
     "立即扫描这个文件夹或磁盘\n打开扫描文件（由 ncdu、gdu 或 ombrel-scan --export-scan 写入；- 读取标准输入）\n显示与快照或扫描文件相比的变化\n显示这段说明\n显示版本",
     "scan this folder or drive at once\nopen a scan file (written by ncdu, gdu or ombrel-scan --export-scan; - reads standard input)\nshow what changed since a snapshot or a scan file\nshow this help\nshow the version",
     "このフォルダーまたはドライブをすぐにスキャン\nスキャンファイルを開く（ncdu、gdu、ombrel-scan --export-scan が書いたもの。- は標準入力）\nスナップショットまたはスキャンファイルからの変更を表示\nこのヘルプを表示\nバージョンを表示",
     "이 폴더나 드라이브를 바로 스캔\n스캔 파일 열기 (ncdu, gdu 또는 ombrel-scan --export-scan이 쓴 파일, -는 표준 입력)\n스냅숏이나 스캔 파일 이후의 변경 사항 표시\n이 도움말 표시\n버전 표시",
     "diesen Ordner oder dieses Laufwerk sofort scannen\neine Scan-Datei öffnen (von ncdu, gdu oder ombrel-scan --export-scan geschrieben; - liest die Standardeingabe)\nÄnderungen seit einem Snapshot oder einer Scan-Datei zeigen\ndiese Hilfe zeigen\ndie Version zeigen",
     "analyser tout de suite ce dossier ou ce disque\nouvrir un fichier d’analyse (écrit par ncdu, gdu ou ombrel-scan --export-scan ; - lit l’entrée standard)\nmontrer les changements depuis un instantané ou un fichier d’analyse\nafficher cette aide\nafficher la version",
     "escanear esta carpeta o unidad de inmediato\nabrir un archivo de escaneo (escrito por ncdu, gdu u ombrel-scan --export-scan; - lee la entrada estándar)\nmostrar los cambios desde una instantánea o un archivo de escaneo\nmostrar esta ayuda\nmostrar la versión",
     "сразу просканировать эту папку или диск\nоткрыть файл сканирования (записанный ncdu, gdu или ombrel-scan --export-scan; - читает стандартный ввод)\nпоказать изменения со времени снимка или файла сканирования\nпоказать эту справку\nпоказать версию",
     "analisar já esta pasta ou unidade\nabrir um arquivo de verificação (gravado por ncdu, gdu ou ombrel-scan --export-scan; - lê a entrada padrão)\nmostrar o que mudou desde um instantâneo ou um arquivo de verificação\nmostrar esta ajuda\nmostrar a versão"},
    {"不認識的選項：{}", "无法识别的选项：{}", "Unknown option: {}", "不明なオプション：{}", "알 수 없는 옵션: {}",
     "Unbekannte Option: {}", "Option inconnue : {}", "Opción desconocida: {}", "Неизвестный параметр: {}",
     "Opção desconhecida: {}"},
    {"執行 {} 查看可用的選項", "运行 {} 查看可用的选项", "Run {} to see the options.", "{} でオプションの一覧を表示できます。",
     "옵션을 보려면 {}을(를) 실행하세요.", "{} zeigt die Optionen.", "Lancez {} pour voir les options.",
     "Ejecuta {} para ver las opciones.", "Запустите {}, чтобы увидеть параметры.", "Execute {} para ver as opções."},
    {"多出來的參數：{}", "多余的参数：{}", "Unexpected argument: {}", "余分な引数：{}", "예상하지 못한 인수: {}",
     "Unerwartetes Argument: {}", "Argument en trop : {}", "Argumento inesperado: {}", "Лишний аргумент: {}",
     "Argumento a mais: {}"},
    {"{} 後面要接一個檔案", "{} 后面要接一个文件", "{} needs a file after it", "{} の後にファイルを指定してください",
     "{} 뒤에 파일을 지정해야 합니다", "{} braucht eine Datei dahinter", "{} doit être suivi d’un fichier",
     "{} debe ir seguido de un archivo", "После {} нужно указать файл", "{} precisa de um arquivo depois"},
    {"Ombrel Disk 是視窗程式，需要圖形桌面工作階段（X11 或 Wayland，支援 OpenGL 3），但無法在這裡開啟視窗。\n沒有桌面時，請改用命令列工具 ombrel-scan 掃描：ombrel-scan 路徑（ombrel-scan --help 列出它的選項）。",
     "Ombrel Disk 是窗口程序，需要图形桌面会话（X11 或 Wayland，支持 OpenGL 3），但无法在这里打开窗口。\n没有桌面时，请改用命令行工具 ombrel-scan 扫描：ombrel-scan 路径（ombrel-scan --help 列出它的选项）。",
     "Ombrel Disk is a windowed program: it needs a graphical session (X11 or Wayland, with OpenGL 3) and could not open its window here.\nWithout a desktop, scan with the command-line tool instead: ombrel-scan PATH (ombrel-scan --help lists its options).",
     "Ombrel Disk はウィンドウで動くプログラムで、グラフィカルセッション（X11 または Wayland、OpenGL 3 対応）が必要ですが、ここではウィンドウを開けませんでした。\nデスクトップがない場合は、コマンドラインツール ombrel-scan でスキャンしてください：ombrel-scan パス（オプションは ombrel-scan --help で確認できます）。",
     "Ombrel Disk는 창으로 실행되는 프로그램이라 그래픽 세션(X11 또는 Wayland, OpenGL 3 지원)이 필요하지만 여기서는 창을 열 수 없었습니다.\n데스크톱이 없으면 명령줄 도구 ombrel-scan으로 스캔하세요: ombrel-scan 경로 (옵션은 ombrel-scan --help에서 볼 수 있습니다).",
     "Ombrel Disk ist ein Fensterprogramm: Es braucht eine grafische Sitzung (X11 oder Wayland, mit OpenGL 3) und konnte hier kein Fenster öffnen.\nOhne Desktop scannen Sie stattdessen mit dem Kommandozeilenwerkzeug: ombrel-scan PFAD (ombrel-scan --help zeigt seine Optionen).",
     "Ombrel Disk est un programme à fenêtre : il lui faut une session graphique (X11 ou Wayland, avec OpenGL 3) et il n’a pas pu ouvrir sa fenêtre ici.\nSans bureau, analysez plutôt avec l’outil en ligne de commande : ombrel-scan CHEMIN (ombrel-scan --help liste ses options).",
     "Ombrel Disk es un programa con ventana: necesita una sesión gráfica (X11 o Wayland, con OpenGL 3) y no pudo abrir su ventana aquí.\nSin escritorio, escanea con la herramienta de línea de órdenes: ombrel-scan RUTA (ombrel-scan --help muestra sus opciones).",
     "Ombrel Disk — оконная программа: ей нужен графический сеанс (X11 или Wayland, с OpenGL 3), а открыть окно здесь не удалось.\nБез рабочего стола сканируйте инструментом командной строки: ombrel-scan ПУТЬ (ombrel-scan --help покажет его параметры).",
     "O Ombrel Disk é um programa com janela: precisa de uma sessão gráfica (X11 ou Wayland, com OpenGL 3) e não conseguiu abrir a janela aqui.\nSem área de trabalho, analise com a ferramenta de linha de comando: ombrel-scan CAMINHO (ombrel-scan --help lista as opções)."},
    {"Pro 工具", "Pro 工具", "Pro tools", "Pro ツール", "Pro 도구", "Pro-Werkzeuge", "Outils Pro", "Herramientas Pro",
     "Инструменты Pro", "Ferramentas Pro"},
    {"快照 · 比較 · 重複檔", "快照 · 比较 · 重复文件", "Snapshot · Compare · Duplicates", "スナップショット · 比較 · 重複", "스냅샷 · 비교 · 중복",
     "Snapshot · Vergleich · Duplikate", "Instantané · Comparaison · Doublons",
     "Instantánea · Comparación · Duplicados", "Снимок · Сравнение · Дубликаты", "Snapshot · Comparação · Duplicados"},
    {"▼ 矩形樹狀圖", "▼ 矩形树图", "▼ Treemap", "▼ ツリーマップ", "▼ 트리맵", "▼ Treemap", "▼ Treemap", "▼ Treemap", "▼ Карта",
     "▼ Treemap"},
    {"▶ 矩形樹狀圖", "▶ 矩形树图", "▶ Treemap", "▶ ツリーマップ", "▶ 트리맵", "▶ Treemap", "▶ Treemap", "▶ Treemap", "▶ Карта",
     "▶ Treemap"},
    {"切換到淺色模式", "切换到浅色模式", "Switch to light mode", "ライトモードに切り替え", "라이트 모드로 전환", "Zum hellen Modus wechseln",
     "Passer en mode clair", "Cambiar al modo claro", "Переключить на светлую тему", "Mudar para o modo claro"},
    {"切換到深色模式", "切换到深色模式", "Switch to dark mode", "ダークモードに切り替え", "다크 모드로 전환", "Zum dunklen Modus wechseln",
     "Passer en mode sombre", "Cambiar al modo oscuro", "Переключить на тёмную тему", "Mudar para o modo escuro"},
    {"Pro 分析工具", "Pro 分析工具", "Pro analysis tools", "Pro 分析ツール", "Pro 분석 도구", "Pro-Analysewerkzeuge",
     "Outils d’analyse Pro", "Herramientas de análisis Pro", "Инструменты анализа Pro", "Ferramentas de análise Pro"},
    {"先掃描資料夾，再儲存快照；之後重新掃描同一資料夾並與快照比較。", "先扫描文件夹，再保存快照；之后重新扫描同一文件夹并与快照比较。",
     "Scan a folder and save a snapshot. Rescan the same folder later to compare.",
     "フォルダーをスキャンしてスナップショットを保存し、後で同じフォルダーを再スキャンして比較します。", "폴더를 스캔하고 스냅샷을 저장한 뒤, 나중에 같은 폴더를 다시 스캔해 비교하세요.",
     "Scannen Sie einen Ordner und speichern Sie einen Snapshot. Scannen Sie denselben Ordner später erneut, um zu vergleichen.",
     "Analysez un dossier et enregistrez un instantané. Réanalysez plus tard le même dossier pour comparer.",
     "Escanea una carpeta y guarda una instantánea. Vuelve a escanear la misma carpeta más tarde para comparar.",
     "Просканируйте папку и сохраните снимок. Позже просканируйте ту же папку ещё раз, чтобы сравнить.",
     "Analise uma pasta e salve um snapshot. Depois, analise a mesma pasta novamente para comparar."},
    {"快照 JSON 檔案路徑（儲存不覆寫既有檔案）：", "快照 JSON 文件路径（保存不会覆盖已有文件）：",
     "Snapshot JSON path (saving never overwrites an existing file):", "スナップショット JSON のパス（既存のファイルは上書きしません）：",
     "스냅샷 JSON 경로 (저장할 때 기존 파일을 덮어쓰지 않음):",
     "Pfad der Snapshot-JSON-Datei (Speichern überschreibt keine vorhandene Datei):",
     "Chemin du fichier JSON de l’instantané (l’enregistrement n’écrase jamais un fichier existant) :",
     "Ruta del archivo JSON de la instantánea (al guardar nunca se sobrescribe un archivo existente):",
     "Путь к JSON-файлу снимка (сохранение никогда не перезаписывает существующий файл):",
     "Caminho do arquivo JSON do snapshot (salvar nunca substitui um arquivo existente):"},
    {"要比較的快照：", "要比较的快照：", "Snapshot to compare with:", "比較するスナップショット：", "비교할 스냅샷:",
     "Snapshot zum Vergleichen:", "Instantané à comparer :", "Instantánea con la que comparar:", "Снимок для сравнения:",
     "Snapshot para comparar:"},
    {"{} 中的快照，最新的在前", "{} 中的快照，最新的在前", "Snapshots in {}, newest first", "{} 内のスナップショット（新しい順）",
     "{}의 스냅샷 (최신순)", "Snapshots in {}, neueste zuerst", "Instantanés dans {}, les plus récents d’abord",
     "Instantáneas en {}, las más recientes primero", "Снимки в {}, сначала новые", "Snapshots em {}, os mais recentes primeiro"},
    {"{} 中沒有快照", "{} 中没有快照", "No snapshots in {}", "{} にスナップショットはありません", "{}에 스냅샷이 없습니다",
     "Keine Snapshots in {}", "Aucun instantané dans {}", "No hay instantáneas en {}", "В {} нет снимков", "Nenhum snapshot em {}"},
    {"請先選擇或輸入要比較的快照", "请先选择或输入要比较的快照", "Pick or type a snapshot to compare with first",
     "先に比較するスナップショットを選ぶか入力してください", "먼저 비교할 스냅샷을 선택하거나 입력하세요",
     "Zuerst einen Snapshot zum Vergleichen wählen oder eingeben", "Choisissez ou saisissez d’abord un instantané à comparer",
     "Primero elija o escriba una instantánea para comparar", "Сначала выберите или введите снимок для сравнения",
     "Primeiro escolha ou digite um snapshot para comparar"},
    {"正在尋找快照…", "正在查找快照…", "Looking for snapshots…", "スナップショットを探しています…", "스냅샷을 찾는 중…",
     "Snapshots werden gesucht …", "Recherche des instantanés…", "Buscando instantáneas…", "Поиск снимков…",
     "Procurando snapshots…"},
    // What the readers and the C library say, as the window shows it (text/error_words).
    {"快照必須描述同一個資料夾；這份描述的是 ", "快照必须描述同一个文件夹；这份描述的是 ", "Snapshots must describe the same folder; this one is of ", "スナップショットは同じフォルダーのものである必要があります。これは次のフォルダーのものです：", "스냅샷은 같은 폴더를 기록한 것이어야 합니다. 이 스냅샷의 폴더: ", "Snapshots müssen denselben Ordner beschreiben; dieser beschreibt ", "Les instantanés doivent décrire le même dossier ; celui-ci décrit ", "Las instantáneas deben describir la misma carpeta; esta describe ", "Снимки должны описывать одну и ту же папку; этот описывает ", "Os snapshots devem descrever a mesma pasta; este descreve "},
    {"快照太大（上限 512 MiB）", "快照太大（上限 512 MiB）", "Snapshot is too large (512 MiB limit)", "スナップショットが大きすぎます（上限 512 MiB）", "스냅샷이 너무 큽니다 (최대 512 MiB)", "Der Snapshot ist zu groß (höchstens 512 MiB)", "L’instantané est trop volumineux (512 Mio au plus)", "La instantánea es demasiado grande (máximo 512 MiB)", "Снимок слишком велик (не более 512 МиБ)", "O snapshot é grande demais (limite de 512 MiB)"},
    {"既不是快照，也不是掃描檔", "既不是快照，也不是扫描文件", "Neither a snapshot nor a scan file", "スナップショットでもスキャンファイルでもありません", "스냅샷도 스캔 파일도 아닙니다", "Weder ein Snapshot noch eine Scan-Datei", "Ni un instantané ni un fichier d’analyse", "No es una instantánea ni un archivo de escaneo", "Это не снимок и не файл сканирования", "Não é um snapshot nem um arquivo de análise"},
    {"不支援或無效的快照", "不支持或无效的快照", "Unsupported or invalid snapshot", "未対応または無効なスナップショットです", "지원되지 않거나 잘못된 스냅샷입니다", "Nicht unterstützter oder ungültiger Snapshot", "Instantané non pris en charge ou non valide", "Instantánea no compatible o no válida", "Неподдерживаемый или недопустимый снимок", "Snapshot sem suporte ou inválido"},
    {"文字在 JSON 結束之前就結束了，位置：", "文本在 JSON 结束之前就结束了，位置：", "the text ends before the JSON does, at ", "JSON の途中でテキストが終わっています。位置：", "JSON이 끝나기 전에 텍스트가 끝났습니다. 위치: ", "der Text endet vor dem JSON, bei ", "le texte se termine avant la fin du JSON, à ", "el texto termina antes que el JSON, en ", "текст заканчивается раньше JSON, в ", "o texto termina antes do JSON, em "},
    {"文字在 JSON 結束之前就結束了", "文本在 JSON 结束之前就结束了", "the text ends before the JSON does",
     "JSON の途中でテキストが終わっています", "JSON이 끝나기 전에 텍스트가 끝났습니다", "der Text endet vor dem JSON",
     "le texte se termine avant la fin du JSON", "el texto termina antes que el JSON", "текст заканчивается раньше JSON",
     "o texto termina antes do JSON"},
    {"不是有效的 JSON，位置：", "不是有效的 JSON，位置：", "not valid JSON at ", "有効な JSON ではありません。位置：", "올바른 JSON이 아닙니다. 위치: ", "kein gültiges JSON bei ", "JSON non valide à ", "JSON no válido en ", "недопустимый JSON в ", "JSON inválido em "},
    {"找不到這個檔案或資料夾", "找不到该文件或文件夹", "No such file or directory", "ファイルまたはフォルダーが見つかりません", "파일이나 폴더가 없습니다", "Datei oder Ordner nicht gefunden", "Fichier ou dossier introuvable", "No existe el archivo o la carpeta", "Нет такого файла или папки", "Arquivo ou pasta não encontrado"},
    {"已有同名的項目", "已有同名的项目", "File exists", "同じ名前の項目がすでにあります", "같은 이름의 항목이 이미 있습니다", "Es gibt bereits ein Objekt mit diesem Namen", "Un élément de ce nom existe déjà", "Ya existe un elemento con ese nombre", "Объект с таким именем уже существует", "Já existe um item com esse nome"},
    {"這是資料夾", "这是文件夹", "Is a directory", "フォルダーです", "폴더입니다", "Ist ein Ordner", "C’est un dossier", "Es una carpeta", "Это папка", "É uma pasta"},
    {"這不是資料夾", "这不是文件夹", "Not a directory", "フォルダーではありません", "폴더가 아닙니다", "Ist kein Ordner", "Ce n’est pas un dossier", "No es una carpeta", "Это не папка", "Não é uma pasta"},
    {"這不是一般檔案", "这不是普通文件", "Not a regular file", "通常のファイルではありません", "일반 파일이 아닙니다", "Keine normale Datei", "Ce n’est pas un fichier ordinaire", "No es un archivo normal", "Это не обычный файл", "Não é um arquivo comum"},
    {"沒有權限", "没有权限", "Permission denied", "アクセス権がありません", "권한이 없습니다", "Zugriff verweigert", "Permission refusée", "Permiso denegado", "Доступ запрещён", "Permissão negada"},
    {"磁碟空間不足", "磁盘空间不足", "No space left on device", "ディスクの空き容量がありません", "디스크 공간이 부족합니다", "Kein Platz mehr auf dem Gerät", "Plus d’espace disponible sur le périphérique", "No queda espacio en el dispositivo", "На устройстве не осталось места", "Não há espaço no dispositivo"},
    {"檔案系統是唯讀的", "文件系统是只读的", "Read-only file system", "読み取り専用のファイルシステムです", "읽기 전용 파일 시스템입니다", "Schreibgeschütztes Dateisystem", "Système de fichiers en lecture seule", "Sistema de archivos de solo lectura", "Файловая система только для чтения", "Sistema de arquivos somente leitura"},
    {"檔名太長", "文件名太长", "File name too long", "ファイル名が長すぎます", "파일 이름이 너무 깁니다", "Dateiname zu lang", "Nom de fichier trop long", "Nombre de archivo demasiado largo", "Слишком длинное имя файла", "Nome de arquivo muito longo"},
    {"位置：第 {} 行第 {} 欄", "位置：第 {} 行第 {} 列", "at line {}, column {}", "位置：{} 行 {} 列", "위치: {}행 {}열",
     "bei Zeile {}, Spalte {}", "à la ligne {}, colonne {}", "en la línea {}, columna {}", "в строке {}, столбце {}",
     "na linha {}, coluna {}"},
    {"第 {} 行第 {} 欄", "第 {} 行第 {} 列", "line {}, column {}", "{} 行 {} 列", "{}행 {}열", "Zeile {}, Spalte {}", "la ligne {}, colonne {}", "línea {}, columna {}", "строка {}, столбец {}", "linha {}, coluna {}"},
    {"儲存快照", "保存快照", "Save snapshot", "スナップショットを保存", "스냅샷 저장", "Snapshot speichern", "Enregistrer l’instantané",
     "Guardar instantánea", "Сохранить снимок", "Salvar snapshot"},
    {"與快照比較", "与快照比较", "Compare with snapshot", "スナップショットと比較", "스냅샷과 비교", "Mit Snapshot vergleichen",
     "Comparer à l’instantané", "Comparar con la instantánea", "Сравнить со снимком", "Comparar com snapshot"},
    {"搜尋重複檔案", "查找重复文件", "Find duplicates", "重複ファイルを検索", "중복 파일 찾기", "Duplikate suchen", "Rechercher les doublons",
     "Buscar duplicados", "Найти дубликаты", "Localizar duplicados"},
    {"與 {} 的掃描比較", "与 {} 的扫描比较", "Compare with the scan of {}", "{} のスキャンと比較", "{} 스캔과 비교",
     "Mit dem Scan vom {} vergleichen", "Comparer à l’analyse du {}", "Comparar con el escaneo del {}",
     "Сравнить со сканированием от {}", "Comparar com a análise de {}"},
    {"已讀取 {}", "已读取 {}", "Read {}", "読み込み済み {}", "읽음 {}", "Gelesen: {}", "Lu : {}", "Leído: {}", "Прочитано: {}",
     "Lido: {}"},
    {"結果來源：{}", "结果来源：{}", "Results for: {}", "結果の対象：{}", "결과 대상: {}", "Ergebnisse für: {}", "Résultats pour : {}",
     "Resultados de: {}", "Результаты для: {}", "Resultados de: {}"},
    {"匯出結果 CSV 到桌面", "导出结果 CSV 到桌面", "Export results as CSV to Desktop", "結果を CSV でデスクトップにエクスポート",
     "결과를 CSV로 바탕 화면에 내보내기", "Ergebnisse als CSV auf den Schreibtisch exportieren",
     "Exporter les résultats en CSV sur le Bureau", "Exportar los resultados como CSV al Escritorio",
     "Экспортировать результаты в CSV на рабочий стол", "Exportar resultados como CSV para a Área de Trabalho"},
    {"已儲存：{}", "已保存：{}", "Saved: {}", "保存しました：{}", "저장됨: {}", "Gespeichert: {}", "Enregistré : {}", "Guardado: {}",
     "Сохранено: {}", "Salvo: {}"},
    {"已匯出：{}", "已导出：{}", "Exported: {}", "エクスポートしました：{}", "내보냄: {}", "Exportiert: {}", "Exporté : {}", "Exportado: {}",
     "Экспортировано: {}", "Exportado: {}"},
    {"不在目前的掃描中：{}", "不在当前的扫描中：{}", "Not in the current scan: {}", "現在のスキャンにありません：{}", "현재 스캔에 없음: {}",
     "Nicht im aktuellen Scan: {}", "Absent de l’analyse actuelle : {}", "No está en el escaneo actual: {}",
     "Нет в текущем сканировании: {}", "Não está na análise atual: {}"},
    {"按兩下在資料夾樹中顯示", "双击在文件夹树中显示", "Double-click to show it in the folder tree", "ダブルクリックでフォルダーツリーに表示",
     "두 번 클릭하면 폴더 트리에서 보여 줍니다", "Doppelklick zeigt es im Ordnerbaum",
     "Double-cliquez pour l’afficher dans l’arborescence", "Haz doble clic para mostrarlo en el árbol de carpetas",
     "Дважды щёлкните, чтобы показать в дереве папок", "Clique duas vezes para mostrá-lo na árvore de pastas"},
    {"顯示", "显示", "Show", "表示", "보기", "Zeigen", "Afficher", "Mostrar", "Показать", "Mostrar"},
    {"分析已停止", "分析已停止", "The analysis stopped", "分析が停止しました", "분석이 중지되었습니다", "Die Analyse wurde beendet",
     "L’analyse s’est arrêtée", "El análisis se detuvo", "Анализ остановлен", "A análise parou"},
    {"已取消，結果不完整", "已取消，结果不完整", "cancelled, partial results", "キャンセル済み、結果は一部のみ", "취소됨, 일부 결과",
     "abgebrochen, unvollständig", "annulé, résultats partiels", "cancelado, resultados parciales",
     "отменено, результаты неполные", "cancelado, resultados parciais"},
    {"新增", "新增", "added", "追加", "추가됨", "hinzugekommen", "ajouté", "añadido", "добавлен", "adicionado"},
    {"移除", "删除", "removed", "削除", "삭제됨", "entfernt", "supprimé", "eliminado", "удалён", "removido"},
    {"修改", "修改", "modified", "変更", "수정됨", "geändert", "modifié", "modificado", "изменён", "modificado"},
    {"{0} 個無法讀取的資料夾記為未知；比較時略過其中的內容。", "{0} 个无法读取的文件夹记为未知；比较时跳过其中的内容。",
     "{0, plural, one {# folder could not be read and is recorded as unknown: a comparison skips what it holds.} other {# folders could not be read and are recorded as unknown: a comparison skips what they hold.}}",
     "読み取れなかったフォルダー {0} 個は不明として記録しました。比較ではその中身を除外します。",
     "읽을 수 없는 폴더 {0}개를 알 수 없음으로 기록했습니다. 비교할 때 그 안의 내용은 건너뜁니다.",
     "{0, plural, one {# Ordner war nicht lesbar und ist als unbekannt vermerkt: ein Vergleich übergeht seinen Inhalt.} other {# Ordner waren nicht lesbar und sind als unbekannt vermerkt: ein Vergleich übergeht ihren Inhalt.}}",
     "{0, plural, one {# dossier illisible est noté comme inconnu : une comparaison ignore son contenu.} many {# de dossiers illisibles sont notés comme inconnus : une comparaison ignore leur contenu.} other {# dossiers illisibles sont notés comme inconnus : une comparaison ignore leur contenu.}}",
     "{0, plural, one {# carpeta ilegible queda registrada como desconocida} many {# de carpetas ilegibles quedan registradas como desconocidas} other {# carpetas ilegibles quedan registradas como desconocidas}}: una comparación omite su contenido.",
     "{0, plural, one {# нечитаемая папка записана как неизвестная: при сравнении её содержимое пропускается.} few {# нечитаемые папки записаны как неизвестные: при сравнении их содержимое пропускается.} many {# нечитаемых папок записаны как неизвестные: при сравнении их содержимое пропускается.} other {# нечитаемой папки записаны как неизвестные: при сравнении их содержимое пропускается.}}",
     "{0, plural, one {# pasta ilegível foi registrada como desconhecida: uma comparação ignora o conteúdo dela.} many {# de pastas ilegíveis foram registradas como desconhecidas: uma comparação ignora o conteúdo delas.} other {# pastas ilegíveis foram registradas como desconhecidas: uma comparação ignora o conteúdo delas.}}"},
    {"略過 {0} 個在其中一次掃描中沒有讀取的路徑：其下的項目不算新增或移除。",
     "跳过 {0} 个在其中一次扫描中没有读取的路径：其下的项目不算新增或移除。",
     "{0, plural, one {# path unread in one of the scans was skipped: nothing below it counts as added or removed.} other {# paths unread in one of the scans were skipped: nothing below them counts as added or removed.}}",
     "どちらかのスキャンで読み取られなかったパス {0} 個を除外しました。その下の項目は追加・削除として数えません。",
     "한쪽 스캔에서 읽지 못한 경로 {0}개를 건너뛰었습니다. 그 아래 항목은 추가나 제거로 세지 않습니다.",
     "{0, plural, one {# in einem der Scans nicht gelesener Pfad wurde übergangen} other {# in einem der Scans nicht gelesene Pfade wurden übergangen}}: nichts darunter zählt als hinzugefügt oder entfernt.",
     "{0, plural, one {# chemin non lu dans l’une des analyses a été ignoré} many {# de chemins non lus dans l’une des analyses ont été ignorés} other {# chemins non lus dans l’une des analyses ont été ignorés}} : rien en dessous ne compte comme ajouté ou supprimé.",
     "{0, plural, one {Se omitió # ruta no leída en uno de los escaneos} many {Se omitieron # de rutas no leídas en uno de los escaneos} other {Se omitieron # rutas no leídas en uno de los escaneos}}: nada debajo cuenta como añadido o eliminado.",
     "{0, plural, one {Пропущен # путь, не прочитанный в одном из сканирований} few {Пропущены # пути, не прочитанные в одном из сканирований} many {Пропущено # путей, не прочитанных в одном из сканирований} other {Пропущено # пути, не прочитанного в одном из сканирований}}: ничто внутри не считается добавленным или удалённым.",
     "{0, plural, one {# caminho não lido em uma das análises foi ignorado} many {# de caminhos não lidos em uma das análises foram ignorados} other {# caminhos não lidos em uma das análises foram ignorados}}: nada abaixo conta como adicionado ou removido."},
    {"{0} 位元組", "{0} 字节", "{0, plural, one {# byte} other {# bytes}}", "{0} バイト", "{0}바이트",
     "{0, plural, one {# Byte} other {# Bytes}}", "{0, plural, one {# octet} many {# d’octets} other {# octets}}",
     "{0, plural, one {# byte} many {# de bytes} other {# bytes}}",
     "{0, plural, one {# байт} few {# байта} many {# байт} other {# байта}}",
     "{0, plural, one {# byte} many {# de bytes} other {# bytes}}"},
    {"{0} 筆新增／移除／大小或修改時間變更。快照不比較檔案內容。", "{0} 条新增／删除／大小或修改时间变化。快照不比较文件内容。",
     "{0, plural, one {# change} other {# changes}}: added, removed, or a new size or modification time. Snapshots do not compare file contents.",
     "{0} 件の追加／削除／サイズまたは更新日時の変更。スナップショットはファイルの内容を比較しません。", "추가/삭제/크기 또는 수정 시각 변경 {0}건. 스냅샷은 파일 내용을 비교하지 않습니다.",
     "{0, plural, one {# Änderung} other {# Änderungen}}: hinzugekommen, entfernt oder Größe bzw. Änderungszeit anders. Snapshots vergleichen keine Dateiinhalte.",
     "{0, plural, one {# changement} many {# de changements} other {# changements}} : ajout, suppression, ou nouvelle taille ou date de modification. Les instantanés ne comparent pas le contenu des fichiers.",
     "{0, plural, one {# cambio} many {# de cambios} other {# cambios}}: añadidos, eliminados o con otro tamaño u hora de modificación. Las instantáneas no comparan el contenido de los archivos.",
     "{0, plural, one {# изменение} few {# изменения} many {# изменений} other {# изменения}}: добавление, удаление, новый размер или время изменения. Снимки не сравнивают содержимое файлов.",
     "{0, plural, one {# alteração} many {# de alterações} other {# alterações}}: adicionados, removidos ou com outro tamanho ou data de modificação. Snapshots não comparam o conteúdo dos arquivos."},
    {"畫面顯示前 {0} 筆；CSV 包含所有結果。", "界面显示前 {0} 条；CSV 包含所有结果。",
     "{0, plural, one {Showing the first row} other {Showing the first # rows}}; the CSV file has every result.",
     "最初の {0} 件を表示しています。CSV にはすべての結果が含まれます。", "처음 {0}개 행만 표시합니다. CSV에는 모든 결과가 들어 있습니다.",
     "{0, plural, one {Die erste Zeile wird angezeigt} other {Die ersten # Zeilen werden angezeigt}}; die CSV-Datei enthält alle Ergebnisse.",
     "{0, plural, one {Affichage de la première ligne} many {Affichage des # premières lignes} other {Affichage des # premières lignes}} ; le fichier CSV contient tous les résultats.",
     "{0, plural, one {Se muestra la primera fila} many {Se muestran las primeras # filas} other {Se muestran las primeras # filas}}; el archivo CSV contiene todos los resultados.",
     "{0, plural, one {Показана первая # строка} few {Показаны первые # строки} many {Показаны первые # строк} other {Показаны первые # строки}}; в файле CSV все результаты.",
     "{0, plural, one {Mostrando a primeira linha} many {Mostrando as primeiras # linhas} other {Mostrando as primeiras # linhas}}; o arquivo CSV tem todos os resultados."},
    {"{0} 組內容相同的檔案 · 略過 {1} · 略過的硬連結 {2}", "{0} 组内容相同的文件 · 跳过 {1} · 跳过的硬链接 {2}",
     "{0, plural, one {# group of identical files} other {# groups of identical files}} · skipped: {1} · hard links skipped: {2}",
     "内容が同じファイルのグループ {0} 件 · スキップ {1} · スキップしたハードリンク {2}", "내용이 같은 파일 그룹 {0}개 · 건너뜀 {1} · 건너뛴 하드 링크 {2}",
     "{0, plural, one {# Gruppe identischer Dateien} other {# Gruppen identischer Dateien}} · übersprungen: {1} · übersprungene harte Links: {2}",
     "{0, plural, one {# groupe de fichiers identiques} many {# de groupes de fichiers identiques} other {# groupes de fichiers identiques}} · ignorés : {1} · liens physiques ignorés : {2}",
     "{0, plural, one {# grupo de archivos idénticos} many {# de grupos de archivos idénticos} other {# grupos de archivos idénticos}} · omitidos: {1} · enlaces duros omitidos: {2}",
     "{0, plural, one {# группа одинаковых файлов} few {# группы одинаковых файлов} many {# групп одинаковых файлов} other {# группы одинаковых файлов}} · пропущено: {1} · пропущено жёстких ссылок: {2}",
     "{0, plural, one {# grupo de arquivos idênticos} many {# de grupos de arquivos idênticos} other {# grupos de arquivos idênticos}} · ignorados: {1} · links físicos ignorados: {2}"},
    {"依大小、SHA-256 與逐位元組比對確認；略過空檔、符號連結／重新解析點，不會自動刪除。檔案仍可能在搜尋後變更。",
     "依大小、SHA-256 与逐字节比对确认；跳过空文件、符号链接／重解析点，不会自动删除。文件仍可能在搜索后变化。",
     "Confirmed by size, SHA-256 and byte comparison. Empty files, symbolic links and reparse points are skipped. Nothing is deleted. Files can still change after analysis.",
     "サイズ、SHA-256、バイト単位の比較で確認します。空のファイル、シンボリックリンク、再解析ポイントはスキップします。何も削除しません。分析後にファイルが変わることもあります。",
     "크기, SHA-256, 바이트 단위 비교로 확인합니다. 빈 파일, 심볼릭 링크, 재분석 지점은 건너뜁니다. 아무것도 삭제하지 않습니다. 분석 후에도 파일이 바뀔 수 있습니다.",
     "Bestätigt durch Größe, SHA-256 und byteweisen Vergleich. Leere Dateien, symbolische Links und Analysepunkte werden übersprungen. Es wird nichts gelöscht. Dateien können sich nach der Analyse noch ändern.",
     "Confirmé par la taille, SHA-256 et une comparaison octet par octet. Les fichiers vides, les liens symboliques et les points d’analyse sont ignorés. Rien n’est supprimé. Les fichiers peuvent encore changer après l’analyse.",
     "Confirmado por tamaño, SHA-256 y comparación byte a byte. Se omiten los archivos vacíos, los enlaces simbólicos y los puntos de reanálisis. No se elimina nada. Los archivos pueden cambiar después del análisis.",
     "Подтверждено по размеру, SHA-256 и побайтовому сравнению. Пустые файлы, символические ссылки и точки повторной обработки пропускаются. Ничего не удаляется. Файлы могут измениться после анализа.",
     "Confirmado por tamanho, SHA-256 e comparação byte a byte. Arquivos vazios, links simbólicos e pontos de nova análise são ignorados. Nada é excluído. Os arquivos ainda podem mudar após a análise."},
    {"等掃描結束後才能使用", "等扫描结束后才能使用", "Available when the scan ends", "スキャンが終わると使えます",
     "스캔이 끝나면 사용할 수 있습니다", "Verfügbar, sobald der Scan beendet ist", "Disponible à la fin de l’analyse",
     "Disponible cuando termine el escaneo", "Доступно после окончания сканирования",
     "Disponível quando a análise terminar"},
    {"⏳ 部分結果：仍在掃描", "⏳ 部分结果：仍在扫描", "⏳ Partial: still scanning", "⏳ 途中の結果：スキャン中",
     "⏳ 일부 결과: 스캔 중", "⏳ Teilergebnis: Scan läuft noch", "⏳ Résultat partiel : analyse en cours",
     "⏳ Resultado parcial: escaneo en curso", "⏳ Частичный результат: сканирование идёт",
     "⏳ Resultado parcial: análise em curso"},
    {"還沒讀到這個資料夾", "还没读到这个文件夹", "This folder has not been read yet", "このフォルダーはまだ読み取っていません",
     "이 폴더는 아직 읽지 않았습니다", "Dieser Ordner wurde noch nicht gelesen", "Ce dossier n’a pas encore été lu",
     "Esta carpeta aún no se ha leído", "Эта папка ещё не прочитана", "Esta pasta ainda não foi lida"},
    {"沒有讀取：掃描已停止", "没有读取：扫描已停止", "Not read: the scan was stopped", "未読：スキャンは停止されました",
     "읽지 않음: 스캔이 중지되었습니다", "Nicht gelesen: Der Scan wurde gestoppt", "Non lu : l’analyse a été arrêtée",
     "Sin leer: el escaneo se detuvo", "Не прочитано: сканирование остановлено", "Não lido: a análise foi interrompida"},
    {"不完整：掃描已停止，按「重新掃描」完成", "不完整：扫描已停止，按“重新扫描”完成",
     "Incomplete: the scan was stopped. Rescan to finish it", "不完全：スキャンは停止されました。再スキャンで完了します",
     "불완전: 스캔이 중지되었습니다. 다시 스캔하면 끝까지 읽습니다",
     "Unvollständig: Der Scan wurde gestoppt. Neu scannen, um ihn abzuschließen",
     "Incomplet : l’analyse a été arrêtée. Réanalysez pour la terminer",
     "Incompleto: el escaneo se detuvo. Vuelva a escanear para terminarlo",
     "Неполный результат: сканирование остановлено. Пересканируйте, чтобы завершить",
     "Incompleto: a análise foi interrompida. Reanalise para concluí-la"},
    {"正在停止掃描，保留已讀到的部分…", "正在停止扫描，保留已读到的部分…", "Stopping the scan, keeping what it has read…",
     "スキャンを停止しています。読み取った分は残します…", "스캔을 중지하는 중입니다. 읽은 부분은 남깁니다…",
     "Scan wird gestoppt, das Gelesene bleibt erhalten…", "Arrêt de l’analyse, ce qui a été lu est conservé…",
     "Deteniendo el escaneo; se conserva lo leído…", "Сканирование останавливается, прочитанное сохраняется…",
     "Parando a análise; o que foi lido é mantido…"},
};
#undef LIBS

// The desktop's own words for rows that name Windows things: the key stays
// the Windows row's zh-TW text, so callers look them up the same everywhere.
struct PlatformRow {
    // A zh-TW key of ROWS whose texts are replaced. table() looks it up with at(), which throws
    // std::out_of_range if no row has this key.
    std::string_view key;
    // The ten texts put in that row's place, zh-TW first. The zh-TW text shown changes, but
    // lookups still use the key.
    MessageRow text;
};
#ifndef _WIN32
// On builds without _WIN32, replaces rows that name the Recycle Bin, Explorer or Windows with the
// desktop's words. For example, tr("移到資源回收筒") then gives "Move to Trash" in English.
constexpr PlatformRow PLATFORM_ROWS[] = {
    {"已移到資源回收筒：{}（{}）",
     {"已移到垃圾桶：{}（{}）", "已移到回收站：{}（{}）", "Moved to the Trash: {} ({})", "ゴミ箱に移動しました：{}（{}）",
      "휴지통으로 이동함: {} ({})", "In den Papierkorb verschoben: {} ({})", "Déplacé dans la corbeille : {} ({})",
      "Movido a la papelera: {} ({})", "Перемещено в корзину: {} ({})", "Movido para a lixeira: {} ({})"}},
    {"移到資源回收筒",
     {"移到垃圾桶", "移到回收站", "Move to Trash", "ゴミ箱に移動", "휴지통으로 이동", "In den Papierkorb verschieben",
      "Mettre à la corbeille", "Mover a la papelera", "Переместить в корзину", "Mover para a lixeira"}},
    {"確定要把這個項目移到資源回收筒嗎？",
     {"確定要把這個項目移到垃圾桶嗎？", "确定要把这个项目移到回收站吗？", "Move this item to the Trash?",
      "この項目をゴミ箱に移動しますか？", "이 항목을 휴지통으로 이동할까요?", "Dieses Element in den Papierkorb verschieben?",
      "Mettre cet élément à la corbeille ?", "¿Mover este elemento a la papelera?", "Переместить этот объект в корзину?",
      "Mover este item para a lixeira?"}},
    {"如果太大放不進資源回收筒，Windows 會再詢問是否永久刪除。",
     {"之後可以從垃圾桶還原這個項目。", "之后可以从回收站还原这个项目。", "You can restore it from the Trash later.",
      "後でゴミ箱から元に戻せます。", "나중에 휴지통에서 복원할 수 있습니다.",
      "Sie können es später aus dem Papierkorb wiederherstellen.", "Vous pourrez le restaurer depuis la corbeille.",
      "Podrás restaurarlo más tarde desde la papelera.", "Его можно будет восстановить из корзины.",
      "Você poderá restaurá-lo da lixeira depois."}},
    {"快捷鍵：F5 重新掃描 · Ctrl+F 搜尋 · Delete 移到資源回收筒",
     {"快捷鍵：F5 重新掃描 · Ctrl+F 搜尋 · Delete 移到垃圾桶", "快捷键：F5 重新扫描 · Ctrl+F 搜索 · Delete 移到回收站",
      "Shortcuts: F5 rescan · Ctrl+F search · Delete move to Trash",
      "ショートカット：F5 再スキャン · Ctrl+F 検索 · Delete ゴミ箱に移動",
      "단축키: F5 다시 스캔 · Ctrl+F 검색 · Delete 휴지통으로 이동",
      "Tastenkürzel: F5 neu scannen · Strg+F suchen · Entf in den Papierkorb",
      "Raccourcis : F5 réanalyser · Ctrl+F rechercher · Suppr mettre à la corbeille",
      "Atajos: F5 volver a escanear · Ctrl+F buscar · Supr mover a la papelera",
      "Клавиши: F5 — пересканировать · Ctrl+F — поиск · Delete — в корзину",
      "Atalhos: F5 reanalisar · Ctrl+F pesquisar · Delete mover para a lixeira"}},
    {"在檔案總管中顯示",
     {"在檔案管理員中顯示", "在文件管理器中显示", "Show in file manager", "ファイルマネージャーで表示", "파일 관리자에서 보기",
      "Im Dateimanager zeigen", "Afficher dans le gestionnaire de fichiers", "Mostrar en el gestor de archivos",
      "Показать в файловом менеджере", "Mostrar no gerenciador de arquivos"}},
    {"移到資源回收筒…",
     {"移到垃圾桶…", "移到回收站…", "Move to Trash…", "ゴミ箱に移動…", "휴지통으로 이동…", "In den Papierkorb verschieben…",
      "Mettre à la corbeille…", "Mover a la papelera…", "Переместить в корзину…", "Mover para a lixeira…"}},
    {"依大小、SHA-256 與逐位元組比對確認；略過空檔、符號連結／重新解析點，不會自動刪除。檔案仍可能在搜尋後變更。",
     {"依大小、SHA-256 與逐位元組比對確認；略過空檔和符號連結，不會自動刪除。檔案仍可能在搜尋後變更。", "依大小、SHA-256 与逐字节比对确认；跳过空文件和符号链接，不会自动删除。文件仍可能在搜索后变化。",
      "Confirmed by size, SHA-256 and byte comparison. Empty files and symbolic links are skipped. Nothing is deleted. Files can still change after analysis.",
      "サイズ、SHA-256、バイト単位の比較で確認します。空のファイルとシンボリックリンクはスキップします。何も削除しません。分析後にファイルが変わることもあります。",
      "크기, SHA-256, 바이트 단위 비교로 확인합니다. 빈 파일과 심볼릭 링크는 건너뜁니다. 아무것도 삭제하지 않습니다. 분석 후에도 파일이 바뀔 수 있습니다.",
      "Bestätigt durch Größe, SHA-256 und byteweisen Vergleich. Leere Dateien und symbolische Links werden übersprungen. Es wird nichts gelöscht. Dateien können sich nach der Analyse noch ändern.",
      "Confirmé par la taille, SHA-256 et une comparaison octet par octet. Les fichiers vides et les liens symboliques sont ignorés. Rien n’est supprimé. Les fichiers peuvent encore changer après l’analyse.",
      "Confirmado por tamaño, SHA-256 y comparación byte a byte. Se omiten los archivos vacíos y los enlaces simbólicos. No se elimina nada. Los archivos pueden cambiar después del análisis.",
      "Подтверждено по размеру, SHA-256 и побайтовому сравнению. Пустые файлы и символические ссылки пропускаются. Ничего не удаляется. Файлы могут измениться после анализа.",
      "Confirmado por tamanho, SHA-256 e comparação byte a byte. Arquivos vazios e links simbólicos são ignorados. Nada é excluído. Os arquivos ainda podem mudar após a análise."}},
};
#endif

// Filled once by table() and not changed afterwards, so readers need no lock once table() has
// returned.
struct Table {
    // Entries in ROWS order; PLATFORM_ROWS may have replaced a row's texts.
    std::vector<MessageEntry> rows;
    // Key to index into rows. The views point into the string literals of ROWS, which last for the
    // whole program.
    std::unordered_map<std::string_view, std::size_t> by_key;
};

// Returns the same table for the whole program; the first call builds it.
const Table& table() {
    static Table t;
    static std::once_flag built;
    // call_once lets the first caller build the table while others wait, and makes the finished
    // table visible to all of them.
    std::call_once(built, [] {
        t.rows.reserve(std::size(ROWS));
        t.by_key.reserve(std::size(ROWS));
        for (const MessageRow& row : ROWS) {
            // emplace leaves an existing key alone, so if a key repeats, the first row wins.
            t.by_key.emplace(row[0], t.rows.size());
            // The entry's key is the row's own zh-TW text, so it stays the key even after an
            // override replaces the texts.
            t.rows.push_back({row[0], row});
        }
#ifndef _WIN32
        // Runs after all rows are indexed, since it finds each override by key. Only texts change,
        // so the indices in by_key stay valid.
        for (const PlatformRow& p : PLATFORM_ROWS) t.rows[t.by_key.at(p.key)].text = p.text;
#endif
    });
    return t;
}

// Indexed by Language, like CODES, NAMES and the columns of ROWS, so all of them must list
// languages in the same order. These are the ICU locale names read_pattern builds its Locale from.
constexpr const char* LOCALES[] = {"zh_TW", "zh_CN", "en", "ja", "ko", "de", "fr", "es", "ru", "pt"};
static_assert(std::size(LOCALES) == LANGUAGE_COUNT);
// Hyphenated codes, compared exactly by language_from_code.
constexpr std::array<std::string_view, LANGUAGE_COUNT> CODES = {"zh-TW", "zh-CN", "en", "ja", "ko",
                                                                 "de",    "fr",    "es", "ru", "pt"};
// Each language named in its own language.
constexpr std::array<std::string_view, LANGUAGE_COUNT> NAMES = {
    "繁體中文", "简体中文", "English", "日本語", "한국어", "Deutsch", "Français", "Español", "Русский", "Português"};

// The language that every lookup without an explicit Language uses; zh-TW until
// set_current_language runs.
std::atomic<Language> current{Language::ZhTW};

}  // namespace

// lang must be a valid Language, as the index is not range-checked.
std::string_view language_code(Language lang) { return CODES[static_cast<std::size_t>(lang)]; }
std::string_view language_name(Language lang) { return NAMES[static_cast<std::size_t>(lang)]; }

// Exact, case-sensitive match: "zh-TW" is found, while "zh_TW" or "ZH-TW" give nullopt.
std::optional<Language> language_from_code(std::string_view code) {
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
        if (CODES[i] == code) return static_cast<Language>(i);
    return std::nullopt;
}

// Relaxed order is enough because only this value is shared: no other data is published through
// it.
Language current_language() { return current.load(std::memory_order_relaxed); }
// Affects the next tr, trf, trn or format_count(n) on any thread; texts already made stay in the
// old language.
void set_current_language(Language lang) { current.store(lang, std::memory_order_relaxed); }

// A view of the static table, valid for the rest of the program. On builds without _WIN32 it holds
// the replaced texts.
std::span<const MessageEntry> message_table() { return table().rows; }

// Returns a view into static storage. An unknown key comes back as it was passed, so an unlisted
// text is shown as it is rather than failing.
std::string_view tr(std::string_view key) {
    const Table& t = table();
    const auto it = t.by_key.find(key);
    if (it == t.by_key.end()) return key;
    // Picks the row's text for the current language; the column order is the Language order.
    return t.rows[it->second].text[static_cast<std::size_t>(current_language())];
}

std::string trf(std::string_view key, std::initializer_list<std::string_view> args) {
    const std::string_view text = tr(key);
    std::string out;
    out.reserve(text.size() + 32);
    auto arg = args.begin();
    std::size_t pos = 0;
    // pos moves past each hole in the text, not in out, so an argument that contains "{}" is never
    // filled in turn.
    for (std::size_t hole; (hole = text.find("{}", pos)) != std::string_view::npos; pos = hole + 2) {
        out.append(text, pos, hole - pos);
        if (arg != args.end()) out.append(*arg++);
    }
    // The tail after the last hole, or the whole text when there is none.
    out.append(text, pos);
    return out;
}

// The ICU locale name for lang, the same name read_pattern uses.
const char* language_locale(Language lang) { return LOCALES[static_cast<std::size_t>(lang)]; }

namespace {

// Patterns read once per language and kept. ICU's MessageFormat makes its
// number formats on first use inside format(), so one thread formats at a time.
struct Formats {
    // Serialises all format_message calls, for every language. Lookup, parsing and formatting
    // happen under it; converting the arguments and the result to UTF-8 happen outside it.
    std::mutex lock;
    // For each language, maps pattern text to its parsed form. std::less<> lets find take a
    // string_view without building a string. A null pointer marks a pattern ICU rejected and is
    // kept, so that pattern is not parsed again. Entries are never removed.
    std::array<std::map<std::string, std::unique_ptr<icu::MessageFormat>, std::less<>>, LANGUAGE_COUNT> read;
};

// Parses pattern for lang's locale, whose plural rules decide which branch a count takes. A syntax
// error gives nullptr.
std::unique_ptr<icu::MessageFormat> read_pattern(std::string_view pattern, Language lang) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::MessageFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size()))),
        icu::Locale(language_locale(lang)), status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

// Text arguments become ICU strings. Numbers within int64 become int64 with their sign. Larger
// magnitudes go through their decimal digits, so nothing is lost: magnitude 2^63 with negative set
// gives "-9223372036854775808", and 2^64 − 1 gives "18446744073709551615".
icu::Formattable formattable(const MessageArg& arg) {
    if (!arg.number) return icu::Formattable(icu::UnicodeString::fromUTF8(icu::StringPiece(arg.text.data(), static_cast<std::int32_t>(arg.text.size()))));
    if (arg.magnitude <= static_cast<std::uint64_t>(INT64_MAX)) {
        const auto n = static_cast<std::int64_t>(arg.magnitude);
        // -n cannot overflow, since n is at most INT64_MAX here.
        return icu::Formattable(arg.negative ? -n : n);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string digits = std::to_string(arg.magnitude);
    if (arg.negative) digits.insert(digits.begin(), '-');
    // ICU reads the digit string as a decimal number, which keeps every digit.
    return icu::Formattable(icu::StringPiece(digits.data(), static_cast<std::int32_t>(digits.size())), status);
}

}  // namespace

// Lets callers write the arguments as a braced list.
std::string format_message(std::string_view pattern, Language lang, std::initializer_list<MessageArg> args) {
    return format_message(pattern, lang, std::span<const MessageArg>(args.begin(), args.size()));
}

// Example in English: "{0}, {1, plural, one {# file} other {# files}}" with "3 GB" and 2 gives "3
// GB, 2 files". On any ICU failure the pattern comes back unformatted, braces and all, so a broken
// text shows as it is instead of raising an error.
std::string format_message(std::string_view pattern, Language lang, std::span<const MessageArg> args) {
    // Created on the first call and shared by all languages and threads.
    static Formats formats;
    std::vector<icu::Formattable> values;
    values.reserve(args.size());
    // Converted before the lock is taken, which keeps the locked part short.
    for (const MessageArg& a : args) values.push_back(formattable(a));
    icu::UnicodeString out;
    {
        const std::lock_guard hold(formats.lock);
        auto& read = formats.read[static_cast<std::size_t>(lang)];
        auto it = read.find(pattern);
        // The cache key is copied into a std::string, so pattern only has to live for this call. A
        // failed parse is cached too, as null.
        if (it == read.end()) it = read.emplace(std::string(pattern), read_pattern(pattern, lang)).first;
        icu::MessageFormat* format = it->second.get();
        // Returning inside the block releases the lock as hold is destroyed.
        if (!format) return std::string(pattern);
        UErrorCode status = U_ZERO_ERROR;
        // ICU's format needs a FieldPosition; where the fields fall is not used.
        icu::FieldPosition ignore;
        format->format(values.data(), static_cast<std::int32_t>(values.size()), out, ignore, status);
        if (U_FAILURE(status)) return std::string(pattern);
    }
    std::string text;
    // ICU produces UTF-16; it goes back to UTF-8 after the lock has been released.
    out.toUTF8String(text);
    return text;
}

// Looks the key up for the current language and formats with that same language's locale, so the
// plural rules match the chosen text. A key missing from the table is parsed as the pattern
// itself.
std::string trn(std::string_view key, std::initializer_list<MessageArg> args) {
    return format_message(tr(key), current_language(), args);
}

// Turns a 16-bit language id into a Language. Some full ids pick the Chinese variant; then the low
// 10 bits pick the language whatever the high bits hold; anything else is English. Example: 0x0C0A
// & 0x3FF is 0x0A, giving Es, while 0x0804 gives ZhCN in the first switch.
Language detect_language(std::uint16_t langid) {
    switch (langid) {
        case 0x0404: case 0x0C04: case 0x1404: case 0x7C04: return Language::ZhTW;
        case 0x0004: case 0x0804: case 0x1004: return Language::ZhCN;
        default: break;
    }
    // An id with low bits 0x04 that the first switch does not list falls to the default here and
    // gives English.
    switch (langid & 0x3FF) {
        case 0x07: return Language::De;
        case 0x0A: return Language::Es;
        case 0x0C: return Language::Fr;
        case 0x11: return Language::Ja;
        case 0x12: return Language::Ko;
        case 0x16: return Language::Pt;
        case 0x19: return Language::Ru;
        default: return Language::En;
    }
}

// Parses a POSIX locale name into an id that detect_language maps back to the same language.
// Unknown languages, and Chinese without a known territory, give ENGLISH.
std::uint16_t langid_from_locale(std::string_view locale) {
    // ll_CC.charset@modifier: only the language and the territory matter.
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    const std::string_view lang = base.substr(0, base.find('_'));
    // Without an underscore the territory is empty, so "zh" alone gives English. All comparisons
    // are case-sensitive.
    const std::string_view territory = base.find('_') == std::string_view::npos ? "" : base.substr(base.find('_') + 1);
    constexpr std::uint16_t ENGLISH = 0x0409;
    // Chinese needs its territory to pick a variant: TW, HK and MO give 0x0404 (ZhTW), and CN and
    // SG give 0x0804 (ZhCN).
    if (lang == "zh") {
        if (territory == "TW" || territory == "HK" || territory == "MO") return 0x0404;
        if (territory == "CN" || territory == "SG") return 0x0804;
        return ENGLISH;
    }
    // The low 10 bits of each id are what detect_language's second switch checks; for example,
    // 0x040C gives 0x0C, which is Fr.
    static constexpr std::pair<std::string_view, std::uint16_t> PRIMARY[] = {
        {"de", 0x0407}, {"es", 0x0C0A}, {"fr", 0x040C}, {"ja", 0x0411},
        {"ko", 0x0412}, {"pt", 0x0416}, {"ru", 0x0419}};
    for (const auto& [code, id] : PRIMARY)
        if (lang == code) return id;
    return ENGLISH;
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. The first variable that is set and non-empty
// decides, even when its language is unknown: LC_ALL=C gives English without LANG being read. With
// none set, English.
Language detect_language_from_environment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return detect_language(langid_from_locale(v));
    }
    return Language::En;
}
