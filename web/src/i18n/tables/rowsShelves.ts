// Shelf list texts: [zh-CN, zh-TW, en, ja, ko, fr, de, es, pt, it, ru, ar, hi]
export const SHELF_ROWS: string[][] = [
  ['书架', '書架', 'Shelves', '本棚', '책장', 'Étagères', 'Regale', 'Estanterías', 'Estantes', 'Scaffali', 'Полки', 'الرفوف', 'शेल्फ़'],
  ['新增书架', '新增書架', 'New shelf', '本棚を追加', '책장 추가', 'Nouvelle étagère', 'Neues Regal', 'Nueva estantería', 'Novo estante', 'Nuovo scaffale', 'Новая полка', 'رف جديد', 'नई शेल्फ़'],
  ['书架操作', '書架操作', 'Shelf actions', '本棚の操作', '책장 작업', "Actions de l'étagère", 'Regalaktionen', 'Acciones de la estantería', 'Ações do estante', 'Azioni scaffale', 'Действия с полкой', 'إجراءات الرف', 'शेल्फ़ क्रियाएँ'],
  ['书架设置', '書架設定', 'Shelf settings', '本棚の設定', '책장 설정', "Réglages de l'étagère", 'Regaleinstellungen', 'Ajustes de la estantería', 'Ajustes do estante', 'Impostazioni scaffale', 'Настройки полки', 'إعدادات الرف', 'शेल्फ़ सेटिंग'],
  ['修改名称与皮肤', '修改名稱與外觀', 'Change name and skin', '名前とスキンを変更', '이름과 스킨 변경', 'Modifier le nom et le thème', 'Name und Design ändern', 'Cambiar nombre y tema', 'Alterar nome e tema', 'Modifica nome e tema', 'Изменить название и оформление', 'تغيير الاسم والمظهر', 'नाम और स्किन बदलें'],
  ['设置名称与皮肤', '設定名稱與外觀', 'Set name and skin', '名前とスキンを設定', '이름과 스킨 설정', 'Choisir le nom et le thème', 'Name und Design festlegen', 'Elegir nombre y tema', 'Definir nome e tema', 'Imposta nome e tema', 'Задать название и оформление', 'تعيين الاسم والمظهر', 'नाम और स्किन चुनें'],
  ['书架名称', '書架名稱', 'Shelf name', '本棚の名前', '책장 이름', "Nom de l'étagère", 'Regalname', 'Nombre de la estantería', 'Nome do estante', 'Nome scaffale', 'Название полки', 'اسم الرف', 'शेल्फ़ का नाम'],
  ['输入书架名称', '輸入書架名稱', 'Enter a shelf name', '本棚の名前を入力', '책장 이름 입력', "Saisir le nom de l'étagère", 'Regalnamen eingeben', 'Escribe el nombre', 'Digite o nome', 'Inserisci il nome', 'Введите название полки', 'أدخل اسم الرف', 'शेल्फ़ का नाम लिखें'],
  ['书架皮肤', '書架外觀', 'Shelf skin', '本棚のスキン', '책장 스킨', "Thème de l'étagère", 'Regaldesign', 'Tema de la estantería', 'Tema do estante', 'Tema scaffale', 'Оформление полки', 'مظهر الرف', 'शेल्फ़ स्किन'],
  ['跟随系统', '跟隨系統', 'Follow current', '現在に合わせる', '현재 설정 따르기', "Suivre l'interface", 'Wie aktuell', 'Seguir actual', 'Seguir atual', 'Segui attuale', 'Как сейчас', 'اتباع الحالي', 'वर्तमान के अनुसार'],
  ['使用当前界面皮肤创建书架', '使用目前介面外觀建立書架', 'Create the shelf with the current skin', '現在のスキンで本棚を作成', '현재 스킨으로 책장 만들기', "Créer l'étagère avec le thème actuel", 'Regal mit aktuellem Design anlegen', 'Crear con el tema actual', 'Criar com o tema atual', 'Crea con il tema attuale', 'Создать полку в текущем оформлении', 'إنشاء الرف بالمظهر الحالي', 'वर्तमान स्किन से शेल्फ़ बनाएँ'],
  ['创建书架', '建立書架', 'Create shelf', '本棚を作成', '책장 만들기', "Créer l'étagère", 'Regal anlegen', 'Crear estantería', 'Criar estante', 'Crea scaffale', 'Создать полку', 'إنشاء رف', 'शेल्फ़ बनाएँ'],
  ['保存设置', '儲存設定', 'Save settings', '設定を保存', '설정 저장', 'Enregistrer', 'Einstellungen speichern', 'Guardar ajustes', 'Salvar ajustes', 'Salva impostazioni', 'Сохранить настройки', 'حفظ الإعدادات', 'सेटिंग सहेजें'],
  ['上移', '上移', 'Move up', '上へ移動', '위로 이동', 'Monter', 'Nach oben', 'Subir', 'Mover para cima', 'Sposta su', 'Выше', 'نقل لأعلى', 'ऊपर ले जाएँ'],
  ['下移', '下移', 'Move down', '下へ移動', '아래로 이동', 'Descendre', 'Nach unten', 'Bajar', 'Mover para baixo', 'Sposta giù', 'Ниже', 'نقل لأسفل', 'नीचे ले जाएँ'],
  ['置顶', '置頂', 'Move to top', '先頭へ', '맨 위로', 'Placer en tête', 'Ganz nach oben', 'Mover al principio', 'Mover para o topo', 'Sposta in cima', 'В начало', 'نقل إلى الأعلى', 'सबसे ऊपर'],
]
