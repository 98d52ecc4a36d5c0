#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace tarno::mail {

// How avatars are looked up: the address, the size in whole pixels, a
// context whose end drops the answer, and the answer. By default the
// program's AvatarService.
using AvatarFetch = std::function<void(const QString& email, int size, QObject* context,
                                       std::function<void(std::optional<QImage>)> done)>;
AvatarFetch defaultAvatarFetch();

// Draws an avatar in a square: the picture filling the circle, else the
// initials on the address's colour, with a faint shadow below.
void paintAvatar(QPainter& painter, const QRectF& square, const QString& email, const std::optional<QImage>& image);

// A sender's round picture, or initials until one is found. Asks once each
// time it is shown.
class EmailAvatarView final : public QWidget
{
    Q_OBJECT
public:
    EmailAvatarView(const QString& email, double size, AvatarFetch fetch = {}, QWidget* parent = nullptr);

    // The initials and colour follow at once; a picture already fetched
    // stays until the view is shown anew.
    void setEmail(const QString& email);
    const QString& email() const { return m_email; }
    const std::optional<QImage>& avatarImage() const { return m_image; }
    QString initials() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_email;
    double m_size;
    AvatarFetch m_fetch;
    std::optional<QImage> m_image;
    // Each showing gets its own context: an answer for an earlier one is dropped.
    QObject* m_showing = nullptr;
};

} // namespace tarno::mail
